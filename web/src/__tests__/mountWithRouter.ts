// Mounts a component under a memory router that has already gone to `path`: by default a root
// that shows the route's page, or the component given.
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { defineComponent, type Component } from 'vue'

const RouteRoot = defineComponent({ template: '<router-view />' })

export async function mountWithRouter(
  routes: RouteRecordRaw[],
  path: string,
  { component = RouteRoot, ...options }: ComponentMountingOptions<Component> & { component?: Component } = {},
) {
  const router = createRouter({ history: createMemoryHistory(), routes })
  await router.push(path)
  const wrapper = mount(component, { ...options, global: { ...options.global, plugins: [router, ...(options.global?.plugins ?? [])] } })
  return { wrapper, router }
}
