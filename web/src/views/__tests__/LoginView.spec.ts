import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent } from 'vue'
import ElementPlus from 'element-plus'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { installFakeFs, type FakeFs } from '@/services/files/__tests__/fakeFs'
import { actionOf, replyWith, scriptOrderService, type SentExchange } from '@/services/orderService/__tests__/fakeOrderService'
import type { NativeReply } from '@/services/orderService/tcpClient'
import { connectionManager } from '@/services/orderService/connectionManager'
import { installAutoDownloadHooks } from '@/services/autoDownloadHooks'
import { forgetLaunchLinks } from '@/composables/useShopAuthorization'
import { resetTokenRefreshService } from '@/services/tokenRefreshService'
import { TokenScrambler } from '@/services/tokenScrambler'
import LoginView from '@/views/login/LoginView.vue'
import { captureConsole } from '@/__tests__/captureConsole'
import { mountWithRouter } from '@/__tests__/mountWithRouter'
import { loadFeedback } from '@/composables/feedback'

// The messages and message boxes are a chunk of their own; loaded here once, they show within a flush.
beforeAll(async () => {
  await loadFeedback()
})

const ACCOUNTS = 'kvt_data/accounts.json'
const CONFIG = 'kvt_data/download_config.json'
const LINK = 'velmor-58173620://auth?nick=%E5%B0%8F%E5%BA%97%3A%E5%AE%A2%E6%9C%8D&token=code-1&seller_id=77'
const ISSUED = { expires_in: 7200, app_key: 'ak', access_token: 'at-1', refresh_token: 'rt-1', token_type: 'Bearer' }
const MainApp = defineComponent({ template: '<div class="main-app" />' })

let native: FakeNative
let disk: FakeFs
let sent: SentExchange[]
let answer: (exchange: SentExchange) => NativeReply
let hookCalls: string[]
let launchUrls: string[] | null
let wrapper: VueWrapper | null

function exchanges() {
  return sent.filter((exchange) => !actionOf(exchange)).map((exchange) => JSON.parse(exchange.request_data!))
}

async function mountPage() {
  const routes = [
    { path: '/', name: 'Login', component: LoginView },
    { path: '/mainApp', name: 'MainApp', component: MainApp },
  ]
  const mounted = await mountWithRouter(routes, '/', { global: { plugins: [ElementPlus] }, attachTo: document.body })
  wrapper = mounted.wrapper
  const router = mounted.router
  await settle()
  return { router }
}

async function settle() {
  for (let round = 0; round < 5; round++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

// A dialog is created, its code loaded, when it is first opened.
async function shown(selector: string): Promise<HTMLElement> {
  await vi.waitFor(() => expect(document.querySelector(selector)).not.toBeNull(), { timeout: 20_000 })
  await settle()
  return document.querySelector(selector) as HTMLElement
}

function cards() {
  return [...document.querySelectorAll('.account-card')]
}

function button(text: string, root: ParentNode = document): HTMLElement {
  const found = [...root.querySelectorAll('button')].find((element) => element.textContent?.trim() === text.trim())
  if (!found) throw new Error(`no button ${text}`)
  return found as HTMLElement
}

function saveAccountOnFile(key: string, record: Record<string, unknown>) {
  const file = (disk.files.has(ACCOUNTS) ? disk.json(ACCOUNTS) : { currentAccount: {} }) as { currentAccount: Record<string, unknown> }
  file.currentAccount[key] = record
  disk.files.set(ACCOUNTS, JSON.stringify(file))
}

beforeEach(() => {
  native = installFakeNative()
  native.answer('plugin:path|resolve_directory', (args) => (args.directory === 'Download' ? '/home/u/Downloads' : '/home/u/.local/share/app'))
  launchUrls = null
  native.answer('plugin:deep-link|get_current', () => launchUrls)
  disk = installFakeFs(native)
  localStorage.clear()
  localStorage.setItem('device_id', 'device_fixed_1')
  connectionManager.connections.clear()
  answer = () => replyWith({ data: { success: true, data: { token: ISSUED } } })
  sent = scriptOrderService(native, (exchange) => (actionOf(exchange) ? replyWith({}, 'c-1') : answer(exchange)))
  hookCalls = []
  installAutoDownloadHooks({
    addAccount: (key) => void hookCalls.push(`add ${key}`),
    removeAccount: (key) => void hookCalls.push(`remove ${key}`),
    allCountdowns: () => ({}),
  })
  setActivePinia(createPinia())
  resetTokenRefreshService()
  forgetLaunchLinks()
  wrapper = null
  captureConsole()
})

afterEach(() => {
  wrapper?.unmount()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
  native.uninstall()
})

describe('the link handler', () => {
  it('exchanges a code arriving as a DOM event once, saves the account under the main nick as tb, and shows its card', async () => {
    await mountPage()
    window.dispatchEvent(new CustomEvent('deep-link-url', { detail: LINK }))
    await settle()
    expect(exchanges()).toEqual([{ command: 'EXCHANGE_TOKEN', data: { user_nick: '小店:客服', code: 'code-1' } }])
    const stored = (disk.json(ACCOUNTS) as { currentAccount: Record<string, Record<string, unknown>> }).currentAccount
    expect(Object.keys(stored)).toEqual(['小店_tb'])
    expect(stored['小店_tb']).toMatchObject({ nick: '小店:客服', type: 'tb', seller_id: '77', expires_in: 7200, token_encrypted: true })
    expect(TokenScrambler.decrypt(stored['小店_tb']!.token as string)).toBe('code-1')
    expect(hookCalls).toEqual(['add 小店_tb'])
    expect(cards()).toHaveLength(1)
    expect(cards()[0]!.textContent).toContain('小店:客服')
    expect(cards()[0]!.textContent).toContain('淘天店')

    window.dispatchEvent(new CustomEvent('deep-link-url', { detail: LINK }))
    native.deliver('deep-link://new-url', [LINK])
    await settle()
    expect(exchanges()).toHaveLength(1)
  })

  it('takes the link of its own start at mount, once per page even when the native side announces it too', async () => {
    launchUrls = [LINK]
    await mountPage()
    native.deliver('deep-link://new-url', [LINK])
    await settle()
    expect(exchanges()).toHaveLength(1)
    expect(cards()).toHaveLength(1)
    wrapper!.unmount()
    wrapper = null
    await mountPage()
    expect(exchanges()).toHaveLength(1)
  })

  it('does not exchange again a code a saved account was authorised with (the start link after a page reload)', async () => {
    saveAccountOnFile('小店_tb', { nick: '小店:客服', type: 'tb', token: TokenScrambler.encrypt('code-1'), lastLoginTime: Date.now() })
    launchUrls = [LINK]
    await mountPage()
    expect(exchanges()).toEqual([])
    expect(cards()).toHaveLength(1)
  })

  it.each([
    ['without a token', {}],
    ['whose token has no access token', { token: { expires_in: 7200, app_key: 'ak', refresh_token: 'rt-1', token_type: 'Bearer' } }],
  ])('takes a success %s for a failed authorisation and saves no account', async (_what, data) => {
    answer = () => replyWith({ data: { success: true, data } })
    await mountPage()
    window.dispatchEvent(new CustomEvent('deep-link-url', { detail: LINK }))
    await settle()
    expect(exchanges()).toHaveLength(1)
    expect(document.querySelector('.el-message--error')?.textContent).toContain('授权失败')
    expect(cards()).toHaveLength(0)
    expect(hookCalls).toEqual([])
    expect(Object.keys((disk.json(ACCOUNTS) as { currentAccount?: object } | null)?.currentAccount ?? {})).toEqual([])
  })

  it('shows the service refusal and keeps the code handled', async () => {
    answer = () => replyWith({ data: { success: false, errorMessage: '授权码已过期' } })
    await mountPage()
    window.dispatchEvent(new CustomEvent('deep-link-url', { detail: LINK }))
    await settle()
    expect(document.querySelector('.el-message--error')?.textContent).toContain('授权码已过期')
    expect(cards()).toHaveLength(0)
    window.dispatchEvent(new CustomEvent('deep-link-url', { detail: LINK }))
    await settle()
    expect(exchanges()).toHaveLength(1)
  })
})

describe('the cards', () => {
  it('opens order management with the account stored without its secrets', async () => {
    saveAccountOnFile('a_tb', { nick: 'a', type: 'tb', seller_id: '1', access_token: TokenScrambler.encrypt('at-a'), refresh_token: TokenScrambler.encrypt('rt-a'), token: TokenScrambler.encrypt('c-a'), lastLoginTime: Date.now(), refresh_token_encrypted: true, token_encrypted: true, access_token_encrypted: true })
    const { router } = await mountPage()
    button(' 订单管理 ').click()
    await settle()
    expect(router.currentRoute.value.name).toBe('MainApp')
    const current = JSON.parse(localStorage.getItem('currentAccount')!)
    expect(current).toMatchObject({ nick: 'a', type: 'tb', seller_id: '1', access_token: 'at-a' })
    for (const member of ['refresh_token', 'token', 'refresh_token_encrypted', 'token_encrypted']) expect(member in current).toBe(false)
  })

  it('shows an expired account without order management, settings or unzip switch', async () => {
    saveAccountOnFile('a_jd', { nick: 'a', type: 'jd', lastLoginTime: Date.now() - 121 * 60_000 })
    native.answer('plugin:opener|open_url', () => null)
    await mountPage()
    const card = cards()[0]!
    expect(card.textContent).toContain('账号已过期，点击重新授权')
    expect(card.textContent).not.toContain('订单管理')
    expect(card.textContent).not.toContain('是否开启自动解压缩')
    ;(card.querySelector('.account-card__badge--link') as HTMLElement).click()
    await settle()
    expect(native.calls('plugin:opener|open_url')).toEqual([{ url: expect.stringContaining('/jd') }])
  })

  it('keeps the auto-unzip map: true for new accounts, an off switch stays off', async () => {
    saveAccountOnFile('a_tb', { nick: 'a', type: 'tb', lastLoginTime: Date.now() })
    saveAccountOnFile('b_tb', { nick: 'b', type: 'tb', lastLoginTime: Date.now() })
    localStorage.setItem('autoZipLoacl', JSON.stringify({ a_tb: false, b_tb: null }))
    await mountPage()
    expect(JSON.parse(localStorage.getItem('autoZipLoacl')!)).toEqual({ a_tb: false, b_tb: true })
    ;(cards()[1]!.querySelector('.el-switch') as HTMLElement).click()
    await settle()
    expect(JSON.parse(localStorage.getItem('autoZipLoacl')!)).toEqual({ a_tb: false, b_tb: false })
  })

  it('deletes after confirmation, leaving the settings section', async () => {
    saveAccountOnFile('a_tb', { nick: 'a', type: 'tb', lastLoginTime: Date.now() })
    saveAccountOnFile('b_tb', { nick: 'b', type: 'tb', lastLoginTime: Date.now() })
    await mountPage()
    button(' 删除账号 ', cards()[0]!).click()
    await settle()
    const box = document.querySelector('.el-message-box')!
    expect(box.textContent).toContain('确定要删除 a 账号吗？')
    button('取消', box).click()
    await settle()
    expect(cards()).toHaveLength(2)

    button(' 删除账号 ', cards()[0]!).click()
    await settle()
    button('确定', [...document.querySelectorAll('.el-message-box')].at(-1)!).click()
    await settle()
    expect(cards()).toHaveLength(1)
    expect(Object.keys((disk.json(ACCOUNTS) as { currentAccount: object }).currentAccount)).toEqual(['b_tb'])
    expect(hookCalls).toEqual(['remove a_tb'])
    expect(document.querySelector('.el-message--success')?.textContent).toContain('操作成功')
  })
})

describe('the settings dialog', () => {
  async function openSettings(section: Record<string, unknown>) {
    saveAccountOnFile('a_tb', { nick: 'a', type: 'tb', lastLoginTime: Date.now() })
    disk.files.set(CONFIG, JSON.stringify({ default: {}, a_tb: section }))
    await mountPage()
    button(' 自动下载设置 ').click()
    return shown('.auto-download-settings')
  }

  async function setInterval(dialog: HTMLElement, value: string) {
    const input = dialog.querySelector('.auto-download-settings__interval input') as HTMLInputElement
    input.value = value
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new Event('change'))
    await settle()
  }

  it.each(['0', '181'])('refuses an interval of %s', async (value) => {
    const dialog = await openSettings({ autoDownloadEnabled: true, refreshInterval: 30, defaultDownloadPath: '/d' })
    await setInterval(dialog, value)
    button('保存设置', dialog).click()
    await settle()
    expect(document.querySelector('.el-message--error')?.textContent).toContain('间隔必须在1分钟到3小时之间')
    expect(disk.json(CONFIG)).toEqual({ default: {}, a_tb: { autoDownloadEnabled: true, refreshInterval: 30, defaultDownloadPath: '/d' } })
  })

  it('refuses automatic download without a folder', async () => {
    const dialog = await openSettings({ autoDownloadEnabled: true, refreshInterval: 30, defaultDownloadPath: '' })
    button('保存设置', dialog).click()
    await settle()
    expect(document.querySelector('.el-message--error')?.textContent).toContain('请选择文件下载地址')
  })

  it.each(['1', '180'])('saves an interval of %s with a chosen folder and tells the automatic downloads', async (value) => {
    const dialog = await openSettings({ autoDownloadEnabled: true, refreshInterval: 30, defaultDownloadPath: '/old' })
    expect(dialog.textContent).toContain('当前使用地址:/old')
    native.answer('plugin:dialog|open', () => '/chosen')
    button(' 浏览 ', dialog).click()
    await settle()
    await setInterval(dialog, value)
    button('保存设置', dialog).click()
    await settle()
    expect((disk.json(CONFIG) as Record<string, unknown>).a_tb).toMatchObject({
      autoDownloadEnabled: true,
      refreshInterval: Number(value),
      defaultDownloadPath: '/chosen',
    })
    expect(document.querySelector('.el-message--success')?.textContent).toContain('自动下载设置已保存')
    expect(hookCalls).toEqual(['add a_tb'])
    expect(cards()[0]!.textContent).toContain(`自动下载间隔: ${value}分钟`)
  })
})

describe('adding an account', () => {
  it('opens the chosen platform page in the browser and closes the dialog', async () => {
    native.answer('plugin:opener|open_url', () => null)
    await mountPage()
    button('+ 添加新账号').click()
    const dialog = await shown('.add-account-dialog')
    expect(dialog.textContent).toContain('选择登录类型')
    button('淘天店', dialog).click()
    await settle()
    expect(native.calls('plugin:opener|open_url')).toEqual([{ url: expect.stringMatching(/response_type=code&client_id=58173620/) }])
  })
})
