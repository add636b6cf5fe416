// Every icon of the library under its own name (`<Download />`, `icon="Download"`). Loaded in a
// chunk of its own after the first drawing: the icons module of the library's own widgets is a
// different one, so this does not pull all icons into the first chunk.
import type { App } from 'vue'
import { icons } from '@element-plus/icons-vue/global'

export function registerIcons(app: App): void {
  for (const [name, component] of Object.entries(icons)) app.component(name, component)
}
