// Every icon of the library under its own name (`<Download />`, `icon="Download"`). The names
// come with the page (the build lists them); the icons themselves are a chunk of their own that
// loads the first time a template draws one of them by name, so no window pays for the whole set
// up front. The icons module of the library's own widgets is a different one.
import { defineAsyncComponent, type App, type Component } from 'vue'

/** The icon set's names, listed by the build from the same module that is loaded here. */
export const ICON_NAMES: readonly string[] = __ICON_NAMES__

let iconSet: Promise<Record<string, Component>> | undefined

function loadIconSet(): Promise<Record<string, Component>> {
  iconSet ??= import('@element-plus/icons-vue/global').then(({ icons }) => icons)
  return iconSet
}

export function registerIcons(app: App): void {
  for (const name of ICON_NAMES) {
    app.component(name, defineAsyncComponent(() => loadIconSet().then((icons) => icons[name] as Component)))
  }
}
