import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { mountWithRouter } from './mountWithRouter'
import { defineComponent } from 'vue'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { createPinia, setActivePinia } from 'pinia'
import App from '@/App.vue'
import { useDownloadStore } from '@/stores/download'
import { loadFeedback } from '@/composables/feedback'

// The root component's services and the messages are chunks of their own; loaded here once, their
// imports resolve within a flush as the start-up order is checked.
beforeAll(async () => {
  await import('@/services/mainWindowServices')
  await loadFeedback()
})

// The refresh service has its own tests; here only when the root component starts it.
const refreshStarts = vi.hoisted(() => ({ count: 0, order: [] as string[] }))
vi.mock('@/services/tokenRefreshService', () => ({
  getTokenRefreshService: () => ({
    init: async () => {
      refreshStarts.count += 1
      refreshStarts.order.push('refresh')
    },
  }),
}))

const Empty = defineComponent({ template: '<div class="page" />' })

async function mountApp() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const { wrapper } = await mountWithRouter([{ path: '/', component: Empty }], '/', { component: App, global: { plugins: [pinia] }, attachTo: document.body })
  return wrapper
}

let native: FakeNative
let logs: string[]

beforeEach(() => {
  native = installFakeNative()
  refreshStarts.count = 0
  refreshStarts.order = []
  logs = []
  vi.spyOn(console, 'log').mockImplementation((first: unknown) => {
    logs.push(String(first))
  })
})

afterEach(() => {
  window.location.hash = ''
  vi.restoreAllMocks()
  native.uninstall()
})

describe('App', () => {
  it('in the floating ball registers nothing', async () => {
    window.location.hash = '#/float'
    native.answer('plugin:deep-link|register', () => null)
    await mountApp().then((wrapper) => wrapper.unmount())
    await flushPromises()
    expect(logs).toEqual(['禁止'])
    expect(native.messages).toEqual([])
    expect(refreshStarts.count).toBe(0)
  })

  it.each([
    ['registered', () => null, '协议注册成功'],
    [
      'refused',
      () => {
        throw 'not allowed'
      },
      '协议注册失败:',
    ],
  ])('registers the deep-link scheme (%s) and goes on', async (_what, answer, line) => {
    window.location.hash = '#/'
    native.answer('plugin:deep-link|register', answer)
    await mountApp().then((wrapper) => wrapper.unmount())
    await flushPromises()
    expect(native.calls('plugin:deep-link|register')).toEqual([{ scheme: 'velmor-58173620' }])
    expect(logs[0]).toBe(line)
    expect(logs.indexOf('自动下载启动结果:')).toBeGreaterThan(0)
  })

  it('in the main window merges every download event into the store', async () => {
    window.location.hash = '#/'
    native.answer('plugin:deep-link|register', () => null)
    const wrapper = await mountApp()
    await flushPromises()
    const store = useDownloadStore()
    store.addTask({ id: 't1', fileName: 'a.png' })
    native.deliver('download-progress', { id: 't1', status: 'Downloading', progress: 40 })
    expect(store.getTask('t1')).toMatchObject({ status: 'Downloading', progress: 40 })
    wrapper.unmount()
  })

  it('starts the token refresh after the scheme registration', async () => {
    window.location.hash = '#/'
    native.answer('plugin:deep-link|register', () => {
      refreshStarts.order.push('register')
      return null
    })
    await mountApp().then((wrapper) => wrapper.unmount())
    await flushPromises()
    expect(refreshStarts.order).toEqual(['register', 'refresh'])
  })

  it('swallows a right-click', async () => {
    const wrapper = await mountApp()
    await flushPromises()
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    wrapper.find('.kvt-box').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    wrapper.unmount()
  })
})
