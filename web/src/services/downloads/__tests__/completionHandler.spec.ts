import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { actionOf, replyWith, scriptOrderService, type SentExchange } from '@/services/orderService/__tests__/fakeOrderService'
import { useDownloadStore } from '@/stores/download'
import { eventBus } from '@/services/eventBus'
import { addDownloadHistory, updateDownloadHistory } from '@/services/files/downloadConfigFile'
import { createCompletionHandling, type CompletionNotices } from '../completionHandler'

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()), addDownloadHistory: vi.fn(async () => true), updateDownloadHistory: vi.fn(async () => true) }))
import type { DownloadTask } from '../downloadTask'
import { captureConsole, type CapturedConsole } from '@/__tests__/captureConsole'

let native: FakeNative
let sent: SentExchange[]
let history: [string, string][]
let historyChanges: [string, Record<string, unknown>, string][]
let unpackFailures: [string, string][]
let captured: CapturedConsole

const account = { nick: '店铺:客服', type: 'tb', access_token: 'AT-SECRET', seller_id: 9 }

function task(id: string, fileName: string, changes: Partial<DownloadTask> = {}): DownloadTask {
  return {
    id,
    url: `http://127.0.0.1:18080/zip/${fileName}`,
    file_path: `/home/u/下载/${fileName}`,
    file_name: fileName,
    total_bytes: 10,
    final_file_name_actual: fileName,
    downloaded_bytes: 10,
    speed: 0,
    progress: 100,
    status: 'Completed',
    start_time: null,
    end_time: null,
    error_message: null,
    supports_resume: true,
    content_type: 'application/zip',
    userinfo: account,
    ...changes,
  }
}

function setUp() {
  const store = useDownloadStore()
  vi.mocked(addDownloadHistory).mockImplementation(async (record, key) => {
    history.push([String(record.id), String(key)])
    return true
  })
  vi.mocked(updateDownloadHistory).mockImplementation(async (id, changes, key) => {
    historyChanges.push([id, changes, String(key)])
    return true
  })
  const notices: CompletionNotices = { unpackFailed: (fileName, reason) => unpackFailures.push([fileName, reason]) }
  const handling = createCompletionHandling(store, notices)
  return { store, handling }
}

function marks() {
  return sent.filter((exchange) => !actionOf(exchange)).map((exchange) => JSON.parse(exchange.request_data!))
}

beforeEach(() => {
  setActivePinia(createPinia())
  native = installFakeNative()
  localStorage.clear()
  sent = scriptOrderService(native, () => replyWith({ data: { success: true } }, 'down-1'))
  native.answer('extract_zip_file', () => '解压完成: 3 个文件')
  native.answer('delete_file_safe', () => true)
  history = []
  historyChanges = []
  unpackFailures = []
  captured = captureConsole()
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

describe('completion handling', () => {
  it('an archive with the switch on: history, mark, bus notice, extraction beside it, archive deleted', async () => {
    localStorage.setItem('autoZipLoacl', JSON.stringify({ 店铺_tb: true }))
    const { store, handling } = setUp()
    store.addTask({ id: 't1', orderId: 4001, fileName: '4001.zip', userinfo: account, orderIds: [] })
    handling.handle(task('t1', '4001.zip', { status: 'Downloading' }))
    handling.handle(task('t1', '4001.zip'))
    handling.handle(task('t1', '4001.zip'))
    await flushPromises()
    expect(history).toEqual([['t1', '店铺_tb']])
    expect(marks()).toEqual([{ command: 'DOWNLOAD_ORDER_PIC', token: 'AT-SECRET', data: { tid: 4001 } }])
    expect(eventBus.downloadStatusUpdated).toMatchObject({ orderId: 4001, type: 'img' })
    expect(native.calls('extract_zip_file')).toEqual([
      { zipPath: '/home/u/下载/4001.zip', extractTo: '/home/u/下载/4001', overwrite: false, createSubdir: true },
    ])
    expect(native.calls('delete_file_safe')).toEqual([{ path: '/home/u/下载/4001.zip' }])
    expect(store.getTask('t1')).toMatchObject({ autoZip: true, status: 'Completed' })
    expect(captured.text()).not.toContain('AT-SECRET')
  })

  it.each([
    ['off', { 店铺_tb: false }, false],
    ['absent', null, undefined],
  ])('an archive with the switch %s: history and mark, no extraction', async (_what, map, autoZip) => {
    if (map) localStorage.setItem('autoZipLoacl', JSON.stringify(map))
    const { store, handling } = setUp()
    store.addTask({ id: 't1', orderId: 4001, fileName: '4001.zip', userinfo: account })
    handling.handle(task('t1', '4001.zip'))
    await flushPromises()
    expect(history).toHaveLength(1)
    expect(marks()).toHaveLength(1)
    expect(native.calls('extract_zip_file')).toEqual([])
    expect(store.getTask('t1')!.autoZip).toBe(autoZip)
  })

  it.each([
    ['a spreadsheet with trade ids', 'export.xlsx', [1, 2], [{ command: 'SELLER_SAVE_EXPORTMEMO', token: 'AT-SECRET', data: { tid_list: [1, 2] } }]],
    ['a spreadsheet without trade ids', 'export.xlsx', [], []],
    ['a single picture', '4001-1.png', [], []],
  ])('%s', async (_what, fileName, orderIds, expected) => {
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 4001, fileName, userinfo: account, orderIds })
    handling.handle(task('t', fileName))
    await flushPromises()
    expect(history).toHaveLength(1)
    expect(marks()).toEqual(expected)
  })

  it('a name that holds ".zip" without ending in it is marked but not unpacked', async () => {
    localStorage.setItem('autoZipLoacl', JSON.stringify({ 店铺_tb: true }))
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 5, fileName: '5.zip.part', userinfo: account })
    handling.handle(task('t', '5.zip.part'))
    await flushPromises()
    expect(marks()).toHaveLength(1)
    expect(native.calls('extract_zip_file')).toEqual([])
    expect(captured.text()).toContain('⚠️ 跳过非ZIP文件:')
  })

  it('a failed extraction keeps the archive, tells the seller and records that it was not unpacked', async () => {
    localStorage.setItem('autoZipLoacl', JSON.stringify({ 店铺_tb: true }))
    native.answer('extract_zip_file', () => {
      throw '无效的ZIP文件格式: could not find the end of the central directory'
    })
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 5, fileName: '5.zip', userinfo: account })
    handling.handle(task('t', '5.zip', { final_file_name_actual: '5(1).zip' }))
    await flushPromises()
    expect(native.calls('delete_file_safe')).toEqual([])
    expect(history).toEqual([['t', '店铺_tb']])
    expect(marks()).toHaveLength(1)
    expect(captured.text()).toContain('❌ ZIP文件解压失败:')
    expect(unpackFailures).toEqual([['5(1).zip', '无效的ZIP文件格式: could not find the end of the central directory']])
    expect(store.getTask('t')!.autoZip).toBe(false)
    expect(historyChanges).toEqual([['t', { autoZip: false }, '店铺_tb']])
  })

  it.each([
    ['unpacked', () => '解压完成: 3 个文件', '5.zip'],
    ['skipped as no archive', () => '解压完成', '5.zip.part'],
  ])('an archive %s leaves its record and history as recorded, and tells nothing', async (_what, extract, fileName) => {
    localStorage.setItem('autoZipLoacl', JSON.stringify({ 店铺_tb: true }))
    native.answer('extract_zip_file', extract)
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 5, fileName, userinfo: account })
    handling.handle(task('t', fileName))
    await flushPromises()
    expect(store.getTask('t')!.autoZip).toBe(true)
    expect(historyChanges).toEqual([])
    expect(unpackFailures).toEqual([])
  })

  it.each([
    ['Error', { Error: 'error sending request: connection refused' }],
    ['Cancelled', 'Cancelled'],
  ])('a last event (%s) that comes before its record is applied when the record is added, once', async (_what, status) => {
    const { store, handling } = setUp()
    handling.handle(task('quick', '7.zip', { status: 'Pending', progress: 0 }))
    handling.handle(task('quick', '7.zip', { status: status as DownloadTask['status'], progress: 0 }))
    await flushPromises()
    expect(history).toEqual([])
    store.addTask({ id: 'quick', orderId: 7, fileName: '7.zip', userinfo: account })
    store.addTask({ id: 'quick', orderId: 7, fileName: '7.zip', userinfo: account })
    handling.handle(task('other', '8.zip', { status: 'Downloading' }))
    await flushPromises()
    expect(store.getTask('quick')).toMatchObject({ status, file_path: '/home/u/下载/7.zip' })
    expect(history).toEqual([])
    expect(marks()).toEqual([])
  })

  it('a running event that comes before its record is dropped as before', async () => {
    const { store, handling } = setUp()
    handling.handle(task('slow', '9.zip', { status: 'Downloading', progress: 40 }))
    store.addTask({ id: 'slow', orderId: 9, fileName: '9.zip', userinfo: account })
    await flushPromises()
    expect(store.getTask('slow')).toMatchObject({ status: 'pending', progress: 0 })
  })

  it('the record keeps the account its caller gave when the native task carries only nick and type', async () => {
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 4001, fileName: '4001.zip', userinfo: account })
    handling.handle(task('t', '4001.zip', { status: 'Downloading', progress: 50, userinfo: { nick: '店铺:客服', type: 'tb' } }))
    handling.handle(task('t', '4001.zip', { userinfo: { nick: '店铺:客服', type: 'tb' } }))
    await flushPromises()
    expect(store.getTask('t')!.userinfo).toEqual(account)
    expect(marks()).toEqual([{ command: 'DOWNLOAD_ORDER_PIC', token: 'AT-SECRET', data: { tid: 4001 } }])
  })

  it('a failure in the handling of one task does not stop the next', async () => {
    const { store, handling } = setUp()
    vi.mocked(addDownloadHistory).mockImplementationOnce(() => {
      throw new Error('broken')
    })
    store.addTask({ id: 'a', orderId: 1, fileName: '1.zip', userinfo: account })
    store.addTask({ id: 'b', orderId: 2, fileName: '2.zip', userinfo: account })
    handling.handle(task('a', '1.zip'))
    handling.handle(task('b', '2.zip'))
    await flushPromises()
    expect(history).toEqual([['b', '店铺_tb']])
    expect(marks().map((mark) => mark.data.tid)).toEqual([2])
    expect(captured.text()).toContain('❌ 下载完成处理失败:')
  })


  it('a completion that arrives before its record is handled once the record is added, once', async () => {
    const { store, handling } = setUp()
    handling.handle(task('quick', '7.zip', { status: 'Pending', progress: 0 }))
    handling.handle(task('quick', '7.zip'))
    await flushPromises()
    expect(history).toEqual([])
    store.addTask({ id: 'quick', orderId: 7, fileName: '7.zip', userinfo: account })
    store.addTask({ id: 'quick', orderId: 7, fileName: '7.zip', userinfo: account })
    await flushPromises()
    expect(history).toEqual([['quick', '店铺_tb']])
    expect(marks()).toEqual([{ command: 'DOWNLOAD_ORDER_PIC', token: 'AT-SECRET', data: { tid: 7 } }])
    expect(store.getTask('quick')).toMatchObject({ status: 'Completed', file_path: '/home/u/下载/7.zip' })
  })
})
