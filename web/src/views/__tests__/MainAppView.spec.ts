import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, nextTick } from 'vue'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import MainApp from '@/views/main/MainAppView.vue'
import SideNav from '@/components/SideNav.vue'
import { mountWithRouter } from '@/__tests__/mountWithRouter'

const Login = defineComponent({ template: '<div class="login" />' })

async function mountMainApp() {
  const routes = [
    { path: '/', name: 'Login', component: Login },
    { path: '/mainApp', name: 'MainApp', component: MainApp },
  ]
  const { wrapper, router } = await mountWithRouter(routes, '/mainApp', { global: { plugins: [[ElementPlus]], components: Icons } })
  await flushPromises()
  return { wrapper, router }
}

// The page component the layout shows (or null while it is being replaced).
function shownPage(wrapper: Awaited<ReturnType<typeof mountMainApp>>['wrapper']): Element | null {
  return wrapper.find('.router-container').element.firstElementChild
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('MainApp', () => {
  it('without a selected account goes to the accounts page', async () => {
    const { router } = await mountMainApp()
    expect(router.currentRoute.value.name).toBe('Login')
  })

  it('empties the page area for 100 ms and then builds the chosen page anew', async () => {
    localStorage.setItem('currentAccount', JSON.stringify({ nick: 'shop:sub', type: 'tb' }))
    const { wrapper, router } = await mountMainApp()
    expect(router.currentRoute.value.name).toBe('MainApp')
    await vi.waitFor(() => expect(shownPage(wrapper)).not.toBeNull(), { timeout: 30_000 })
    const first = shownPage(wrapper)
    const nav = wrapper.findComponent(SideNav)
    expect(nav.props('navInfo')?.activeNav).toBe('order')

    vi.useFakeTimers()
    nav.vm.$emit('handleNavItemClick', 'order')
    await nextTick()
    expect(nav.props('navInfo')?.activeNav).toBe(false)
    expect(shownPage(wrapper)).toBeNull()

    vi.advanceTimersByTime(99)
    await nextTick()
    expect(shownPage(wrapper)).toBeNull()
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(nav.props('navInfo')?.activeNav).toBe('order')
    vi.useRealTimers()
    await vi.waitFor(() => expect(shownPage(wrapper)).not.toBeNull(), { timeout: 30_000 })
    expect(shownPage(wrapper)).not.toBe(first)
  })

  it('switches to the download list', async () => {
    localStorage.setItem('currentAccount', JSON.stringify({ nick: 'shop', type: 'tb' }))
    const { wrapper } = await mountMainApp()
    const nav = wrapper.findComponent(SideNav)
    vi.useFakeTimers()
    await wrapper.findAll('.nav_menu_item')[1].trigger('click')
    vi.advanceTimersByTime(100)
    await nextTick()
    expect(nav.props('navInfo')?.activeNav).toBe('downloadList')
    expect(wrapper.find('.nav_memu_active').text()).toBe('下载列表')
  })
})
