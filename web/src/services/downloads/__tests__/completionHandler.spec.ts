import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { actionOf, replyWith, scriptOrderService, type SentExchange } from '@/services/orderService/__tests__/fakeOrderService'
import { useDownloadStore } from '@/stores/download'
import { eventBus } from '@/services/eventBus'
import { addDownloadHistory } from '@/services/files/downloadConfigFile'
import { createCompletionHandling } from '../completionHandler'

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()), addDownloadHistory: vi.fn(async () => true) }))
import type { DownloadTask } from '../downloadTask'

let native: FakeNative
let sent: SentExchange[]
let history: [string, string][]
let lines: string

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
  const handling = createCompletionHandling(store)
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
  lines = ''
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      lines += JSON.stringify(values) + '\n'
    })
  }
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
    expect(lines).not.toContain('AT-SECRET')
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
    expect(lines).toContain('⚠️ 跳过非ZIP文件:')
  })

  it('a failed extraction keeps the archive and leaves history and mark alone', async () => {
    localStorage.setItem('autoZipLoacl', JSON.stringify({ 店铺_tb: true }))
    native.answer('extract_zip_file', () => {
      throw '不是有效的ZIP文件'
    })
    const { store, handling } = setUp()
    store.addTask({ id: 't', orderId: 5, fileName: '5.zip', userinfo: account })
    handling.handle(task('t', '5.zip'))
    await flushPromises()
    expect(native.calls('delete_file_safe')).toEqual([])
    expect(history).toHaveLength(1)
    expect(marks()).toHaveLength(1)
    expect(lines).toContain('❌ ZIP文件解压失败:')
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
