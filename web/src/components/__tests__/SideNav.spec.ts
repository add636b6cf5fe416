import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent } from 'vue'
import ElementPlus from 'element-plus'
import * as Icons from '@element-plus/icons-vue'
import SideNav from '@/components/SideNav.vue'
import type { NavInfo } from '@/components/navInfo'
import { mountWithRouter } from '@/__tests__/mountWithRouter'

const Page = defineComponent({ template: '<div />' })

function navInfo(activeNav: string | false): NavInfo {
  return {
    logo: 'http://127.0.0.1:18081/brand/logo.png',
    name: '云织匣',
    menu: [
      { name: '订单管理', key: 'order' },
      { name: '下载列表', key: 'downloadList' },
    ],
    activeNav,
  }
}

async function mountNav(info: NavInfo) {
  const routes = [
    { path: '/', name: 'Login', component: Page },
    { path: '/mainApp', name: 'MainApp', component: Page },
  ]
  return mountWithRouter(routes, '/mainApp', {
    component: SideNav,
    props: { navInfo: info },
    global: { plugins: [[ElementPlus]], components: Icons },
  })
}

beforeEach(() => {
  localStorage.clear()
})

describe('side bar', () => {
  it('shows the product, the shop nick and the entries with their glyphs', async () => {
    localStorage.setItem('currentAccount', JSON.stringify({ nick: 'shop:sub', type: 'tb' }))
    const { wrapper } = await mountNav(navInfo('order'))
    expect(wrapper.find('.nav_logo').attributes('src')).toBe('http://127.0.0.1:18081/brand/logo.png')
    expect(wrapper.find('.nav_name').text()).toBe('云织匣')
    expect(wrapper.find('.nav_nick').text()).toBe('shop:sub')
    expect(wrapper.find('.nav_back').text()).toBe('返回')
    const items = wrapper.findAll('.nav_menu_item')
    expect(items.map((item) => item.text())).toEqual(['订单管理', '下载列表'])
    expect(items[0].find('i').classes()).toContain('icon-dingdanguanli')
    expect(items[1].find('i').classes()).toContain('icon-dayin')
    expect(items[0].classes()).toContain('nav_memu_active')
    expect(document.getElementById('kvt-icon-font')?.getAttribute('href')).toBe(
      'http://127.0.0.1:18083/iconfont/iconfont.css',
    )
  })

  it('has an empty nick without a selected account', async () => {
    const { wrapper } = await mountNav(navInfo('order'))
    expect(wrapper.find('.nav_nick').text()).toBe('')
  })

  it('folds to glyphs only and back', async () => {
    const { wrapper } = await mountNav(navInfo('order'))
    await wrapper.find('.nav_fold').trigger('click')
    expect(wrapper.find('.nav').classes()).toContain('nav_folded')
    expect(wrapper.find('.nav_logo').exists()).toBe(false)
    expect(wrapper.findAll('.nav_menu_name')).toHaveLength(0)
    expect(wrapper.findComponent(Icons.Expand).exists()).toBe(true)
    await wrapper.find('.nav_fold').trigger('click')
    expect(wrapper.findComponent(Icons.Fold).exists()).toBe(true)
    expect(wrapper.findAll('.nav_menu_name')).toHaveLength(2)
  })

  it('passes entry clicks on, except while the page is being replaced', async () => {
    const { wrapper } = await mountNav(navInfo('order'))
    await wrapper.findAll('.nav_menu_item')[1].trigger('click')
    expect(wrapper.emitted('handleNavItemClick')).toEqual([['downloadList']])

    await wrapper.setProps({ navInfo: navInfo(false) })
    expect(wrapper.find('.nav_fold').exists()).toBe(false)
    await wrapper.findAll('.nav_menu_item')[0].trigger('click')
    expect(wrapper.emitted('handleNavItemClick')).toHaveLength(1)
  })

  it('goes back to the accounts page', async () => {
    const { wrapper, router } = await mountNav(navInfo('order'))
    await wrapper.find('.nav_back').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('Login')
  })

  it('asks for the notification permission only while it is undecided', async () => {
    for (const [permission, asks] of [
      ['default', 1],
      ['granted', 0],
      ['denied', 0],
    ] as const) {
      const requestPermission = vi.fn(() => Promise.resolve(permission))
      vi.stubGlobal('Notification', { permission, requestPermission })
      await mountNav(navInfo('order'))
      expect(requestPermission).toHaveBeenCalledTimes(asks)
      vi.unstubAllGlobals()
    }
  })
})
