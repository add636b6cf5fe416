import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, resolveDynamicComponent, type App } from 'vue'
import { mount } from '@vue/test-utils'
import { icons } from '@element-plus/icons-vue/global'
import { ICON_NAMES, registerIcons } from '@/services/globalIcons'

// Draws the globally registered component of the given name, as `icon="Download"` does.
const ByName = defineComponent({
  props: { name: { type: String, required: true } },
  setup: (props) => () => h(resolveDynamicComponent(props.name) as never),
})

const withIcons = { global: { plugins: [{ install: (app: App) => registerIcons(app) }] } }

describe('registerIcons', () => {
  it('registers every icon of the set under its own name', () => {
    expect([...ICON_NAMES].sort()).toEqual(Object.keys(icons).sort())
  })

  it.each(['Download', 'CloseBold', 'Fold'])('draws %s by name once the set has loaded', async (name) => {
    const wrapper = mount(ByName, { props: { name }, ...withIcons })
    const expected = mount(icons[name as keyof typeof icons]).html()
    await vi.waitFor(() => expect(wrapper.html()).toBe(expected))
  })
})
