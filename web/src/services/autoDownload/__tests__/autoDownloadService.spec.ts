import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { actionOf, failedExchange, replyWith, scriptOrderService, type SentExchange } from '@/services/orderService/__tests__/fakeOrderService'
import { TcpSession } from '@/services/orderService/tcpSession'
import { TcpConnectionManager } from '@/services/orderService/connectionManager'
import { TcpClient } from '@/services/orderService/tcpClient'
import { useDownloadStore } from '@/stores/download'
import { getAutoDownloadConfig } from '@/services/files/downloadConfigFile'
import { readAccounts } from '@/services/files/accountFile'
import { markImageAsDownloaded } from '@/services/downloads/markDownloaded'
import { AutoDownloadService } from '../autoDownloadService'
import { captureConsole, type CapturedConsole } from '@/__tests__/captureConsole'

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()), getAutoDownloadConfig: vi.fn() }))
vi.mock('@/services/files/accountFile', async (importOriginal) => ({
  ...(await importOriginal<object>()), readAccounts: vi.fn() }))

const NOW = new Date(2026, 11, 16, 10, 0, 0).getTime()
const fresh = { nick: '店铺', type: 'tb', access_token: 'AT-AUTO', expires_in: 7200, lastLoginTime: NOW - 1000 }
const template = JSON.stringify({ text: [{ id: 'template', content: 't' }] })

function trade(tid: number, changes: Record<string, unknown> = {}) {
  return { tid, buyer_nick: 'b', imgzip: true, imgdownload: false, c2btype: 'kvt', orders: [{ oid: tid * 10, customization: template }], ...changes }
}

let native: FakeNative
let sent: SentExchange[]
let captured: CapturedConsole
let pages: Record<number, unknown[]>
let total: number

function service() {
  return new AutoDownloadService(new TcpSession({ host: '127.0.0.1', port: 9000, connectionKey: 'autoOrderTcp' }, new TcpConnectionManager(new TcpClient())), useDownloadStore())
}

function tradeRequests() {
  return sent.filter((exchange) => !actionOf(exchange)).map((exchange) => JSON.parse(exchange.request_data!))
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] })
  setActivePinia(createPinia())
  native = installFakeNative()
  pages = { 1: [trade(1)] }
  total = 1
  sent = scriptOrderService(native, (exchange) => {
    if (actionOf(exchange)) return replyWith({}, 'auto')
    const page = JSON.parse(exchange.request_data!).data.page_no as number
    return replyWith({ data: { success: true, data: { order_list: pages[page] ?? [], total_num: total } } }, 'auto')
  })
  let id = 0
  native.answer('add_download_task', () => `task-${++id}`)
  native.answer('start_download', () => null)
  vi.mocked(readAccounts).mockResolvedValue({ 店铺_tb: fresh })
  vi.mocked(getAutoDownloadConfig).mockResolvedValue({ autoDownloadEnabled: true, refreshInterval: 0, defaultDownloadPath: '/auto' })
  captured = captureConsole()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  native.uninstall()
})

describe('AutoDownloadService', () => {
  it.each([
    ['an expired token', { ...fresh, expires_in: 0 }, { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/a' }, '账号 店铺_tb 的token已过期，跳过自动下载'],
    ['automatic downloads off', fresh, { autoDownloadEnabled: false, refreshInterval: 5, defaultDownloadPath: '/a' }, '账号 店铺_tb 自动下载未开启，跳过'],
    ['no folder', fresh, { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '  ' }, '账号 店铺_tb 未配置下载路径，跳过'],
  ])('does not time an account with %s, but keeps running', async (_what, account, config, line) => {
    vi.mocked(readAccounts).mockResolvedValue({ 店铺_tb: account })
    vi.mocked(getAutoDownloadConfig).mockResolvedValue(config)
    const auto = service()
    expect(await auto.start(useDownloadStore())).toBe(false)
    expect(captured.text()).toContain(line)
    expect(auto.isRunning).toBe(true)
    expect(auto.timers.size).toBe(0)
  })

  it('times an eligible account at 30 minutes for a 0 setting; the first pass comes one interval later', async () => {
    const auto = service()
    expect(await auto.start(useDownloadStore())).toBe(true)
    expect(await auto.start(useDownloadStore())).toBe(false)
    expect(auto.formatCountdown('店铺_tb')).toBe('30分0秒')
    await vi.advanceTimersByTimeAsync(30 * 60_000 - 1000)
    expect(tradeRequests()).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    await flushPromises()
    expect(tradeRequests()[0]).toEqual({
      command: 'GET_TRADES_SOLD_NEW',
      token: 'AT-AUTO',
      data: { page_no: 1, page_size: 50, custom_tools: 'kvt', download_img: false, end_created: '', exportmemo: '', seller_flag: '', start_created: '', status: 'WAIT_SELLER_SEND_GOODS' },
    })
    expect(native.calls('add_download_task')).toEqual([
      { url: 'http://127.0.0.1:18080/zip/1.zip', fileNameDown: 'b_1.zip', userinfo: { nick: '店铺', type: 'tb' }, saveDir: '/auto' },
    ])
    expect(useDownloadStore().downloadList[0]).toMatchObject({ orderId: 1, fileName: 'b_1.zip', orderIds: [], savePath: '/auto' })
    // The page's own record keeps the account with its token, for the mark after the download.
    expect(useDownloadStore().downloadList[0]!.userinfo).toEqual(fresh)
    expect(captured.text()).not.toContain('AT-AUTO')
  })

  it('fetches page 1, then pages 2 and 3 together, and queues only what qualifies', async () => {
    total = 120
    pages = {
      1: [trade(1), trade(2, { imgdownload: true })],
      2: [trade(3, { imgzip: false }), trade(4, { c2btype: 'prelvand' })],
      3: [trade(5)],
    }
    const auto = service()
    await auto.triggerDownload('店铺_tb')
    expect(tradeRequests().map((request) => request.data.page_no)).toEqual([1, 2, 3])
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_1.zip', 'b_5.zip'])
  })

  it('does not queue a trade whose archive is still downloading, but queues one that failed', async () => {
    pages = { 1: [trade(1), trade(2)] }
    total = 2
    const store = useDownloadStore()
    store.addTask({ id: 'old-1', orderId: 1, fileName: 'b_1.zip', status: 'Downloading' })
    store.addTask({ id: 'old-2', orderId: 2, fileName: 'b_2.zip', status: { Error: '404' } })
    await service().triggerDownload('店铺_tb')
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_2.zip'])
  })

  it('sends the mark of a trade whose archive the history shows as downloaded instead of downloading it again', async () => {
    pages = { 1: [trade(1), trade(2)] }
    total = 2
    const history = [
      { id: 'before-restart', orderId: 1, fileName: 'b_1.zip', status: 'Completed', userinfo: { nick: '店铺', type: 'tb' } },
      { id: 'sheet', orderId: 2, fileName: '订单.xlsx', status: 'Completed' },
    ]
    native.answer('plugin:fs|exists', () => true)
    native.answer('plugin:fs|mkdir', () => null)
    native.answer('plugin:fs|read_text_file', () => JSON.stringify({ default: {}, 店铺_tb: { history } }))
    await service().triggerDownload('店铺_tb')
    await vi.advanceTimersByTimeAsync(10_000) // marks leave as background work
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_2.zip'])
    const marks = sent.map((exchange) => JSON.parse(exchange.request_data ?? '{}')).filter((request) => request.command === 'DOWNLOAD_ORDER_PIC')
    expect(marks).toEqual([{ command: 'DOWNLOAD_ORDER_PIC', token: 'AT-AUTO', data: { tid: 1 } }])
  })

  it('does not queue again a trade marked while the pass read its pages, but one marked before it', async () => {
    total = 120
    pages = { 1: [trade(1), trade(2)], 2: [trade(3)], 3: [trade(4)] }
    await markImageAsDownloaded(1, fresh)
    vi.setSystemTime(NOW + 1000)
    let marking: Promise<void> | undefined
    const base = sent.length
    native.answer('tcp_request_command', async (args) => {
      const api = args.api as { command: string; data: Omit<SentExchange, 'command'> }
      const exchange = { command: api.command, ...api.data }
      sent.push(exchange)
      const request = actionOf(exchange) ? null : JSON.parse(exchange.request_data!)
      // Trade 3's archive completes while the pass reads page 2.
      if (request?.data.page_no === 2) marking = markImageAsDownloaded(3, fresh)
      return replyWith({ data: { success: true, data: { order_list: pages[request?.data.page_no] ?? [], total_num: total } } }, 'auto')
    })
    await service().triggerDownload('店铺_tb')
    expect(sent.length).toBeGreaterThan(base)
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_1.zip', 'b_2.zip', 'b_4.zip'])
    // The page's one request queue goes on into the next test only once this mark has left.
    await marking
  })

  it('queues a trade that a pass lists twice once', async () => {
    pages = { 1: [trade(11), trade(12), trade(11)] }
    total = 3
    await service().triggerDownload('店铺_tb')
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_11.zip', 'b_12.zip'])
  })

  it('does not queue a trade whose archive the seller queued while the pass was queuing', async () => {
    pages = { 1: [trade(21), trade(22), trade(23)] }
    total = 3
    const store = useDownloadStore()
    let id = 0
    native.answer('add_download_task', () => {
      if (id === 0) store.addTask({ id: 'seller-22', orderId: 22, fileName: 'b_22.zip', status: 'Downloading' })
      return `task-${++id}`
    })
    await service().triggerDownload('店铺_tb')
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b_21.zip', 'b_23.zip'])
  })

  it('skips a tick while the previous pass of that account still runs', async () => {
    vi.mocked(getAutoDownloadConfig).mockResolvedValue({ autoDownloadEnabled: true, refreshInterval: 1, defaultDownloadPath: '/auto' })
    let release: () => void = () => {}
    native.answer('add_download_task', () => new Promise((resolve) => (release = () => resolve('slow'))))
    const auto = service()
    await auto.start(useDownloadStore())
    await vi.advanceTimersByTimeAsync(60_000)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(tradeRequests()).toHaveLength(1)
    expect(captured.text()).toContain('账号 店铺_tb 的上一次自动下载尚未完成，跳过本次')
    release()
    await flushPromises()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(tradeRequests()).toHaveLength(2)
  })

  it('a pass whose first page cannot be fetched ends without orders; the countdown starts again and the next pass runs', async () => {
    vi.mocked(getAutoDownloadConfig).mockResolvedValue({ autoDownloadEnabled: true, refreshInterval: 1, defaultDownloadPath: '/auto' })
    let reachable = false
    sent = scriptOrderService(native, (exchange) => {
      if (!reachable) return failedExchange('连接被拒绝')
      if (actionOf(exchange)) return replyWith({}, 'auto')
      return replyWith({ data: { success: true, data: { order_list: [trade(1)], total_num: 1 } } }, 'auto')
    })
    const auto = service()
    await auto.start(useDownloadStore())
    await vi.advanceTimersByTimeAsync(60_000)
    await flushPromises()
    expect(captured.text()).toContain('没有找到订单数据')
    expect(captured.text()).not.toContain('账号 店铺_tb 的自动下载任务失败:')
    expect(auto.getCountdown('店铺_tb')).toMatchObject({ isOverdue: false, remainingMinutes: 1, remainingSeconds: 0 })
    await vi.advanceTimersByTimeAsync(30_000)
    expect(auto.formatCountdown('店铺_tb')).toBe('30秒')
    reachable = true
    await vi.advanceTimersByTimeAsync(30_000)
    await flushPromises()
    expect(tradeRequests().map((request) => request.data.page_no)).toEqual([1])
    expect(native.calls('add_download_task')).toHaveLength(1)
  })

  it('addAccount of an account switched off stops its timer', async () => {
    const auto = service()
    expect(await auto.addAccount('店铺_tb')).toBe(true)
    vi.mocked(getAutoDownloadConfig).mockResolvedValue({ autoDownloadEnabled: false, refreshInterval: 5, defaultDownloadPath: '/a' })
    expect(await auto.addAccount('店铺_tb')).toBe(false)
    expect(auto.getCountdown('店铺_tb')).toBeNull()
    expect(auto.formatCountdown('店铺_tb')).toBe('未运行')
    expect(await auto.addAccount('nobody_tb')).toBe(false)
    expect(captured.text()).toContain('账号 nobody_tb 不存在')
  })
})
