import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()), removeDownloadHistory: vi.fn(async () => true) }))

import { removeDownloadHistory } from '@/services/files/downloadConfigFile'
import {
  addDownloadTask,
  clearHistoryTasks,
  deleteHistoryTask,
  onDownloadProgress,
  openDownloadedFile,
} from '../downloadBridge'
import { captureConsole, type CapturedConsole } from '@/__tests__/captureConsole'

let native: FakeNative
let captured: CapturedConsole

beforeEach(() => {
  native = installFakeNative()
  captured = captureConsole()
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

const account = { nick: '店铺', type: 'tb', access_token: 'AT-SECRET' }

describe('addDownloadTask', () => {
  it('adds and starts with the account\'s nick and type only, and logs no token', async () => {
    native.answer('add_download_task', () => 'task-1')
    native.answer('start_download', () => null)
    const whole = { ...account, nick: '店铺:客服', refresh_token: 'RT-SECRET', token: 'CODE-SECRET', seller_id: 9 }
    const outcome = await addDownloadTask({ orderId: 7, fileName: '7.zip', url: 'http://127.0.0.1/zip/7.zip', savePath: '/d', userinfo: whole })
    expect(outcome).toEqual({ success: true, taskId: 'task-1', savePath: '/d', message: '下载任务已添加' })
    expect(native.calls('add_download_task')).toEqual([
      { url: 'http://127.0.0.1/zip/7.zip', fileNameDown: '7.zip', userinfo: { nick: '店铺:客服', type: 'tb' }, saveDir: '/d' },
    ])
    expect(captured.text()).not.toMatch(/SECRET/)
    expect(native.calls('start_download')).toEqual([{ taskId: 'task-1' }])
    expect(captured.text()).not.toContain('AT-SECRET')
  })

  it('reports a refused add with the native text and starts nothing', async () => {
    native.answer('add_download_task', () => {
      throw 'invalid args `url` for command `add_download_task`: command add_download_task missing required key url'
    })
    const outcome = await addDownloadTask({ fileName: 'x', url: '', savePath: '/d', userinfo: account })
    expect(outcome).toEqual({
      success: false,
      taskId: null,
      message: '添加任务失败: invalid args `url` for command `add_download_task`: command add_download_task missing required key url',
    })
    expect(native.calls('start_download')).toEqual([])
  })

  it('still succeeds when the start fails', async () => {
    native.answer('add_download_task', () => 't')
    native.answer('start_download', () => {
      throw '任务不存在'
    })
    expect((await addDownloadTask({ fileName: 'x', url: 'u', savePath: '/d', userinfo: {} })).success).toBe(true)
    expect(captured.text()).toContain('开始下载失败:')
  })
})

describe('history removal', () => {
  it('removes one entry, then tells every window with the account key', async () => {
    native.answer('plugin:event|emit', () => null)
    expect(await deleteHistoryTask('t1', '店铺_tb')).toEqual({ success: true, message: '任务已删除' })
    expect(await clearHistoryTasks('店铺_tb')).toEqual({ success: true, message: '任务已删除' })
    expect(vi.mocked(removeDownloadHistory).mock.calls).toEqual([['t1', '店铺_tb'], ['all', '店铺_tb']])
    expect(native.calls('plugin:event|emit')).toEqual([
      { event: 'deleteTask-float', payload: { type: 'one', data: { nick: '店铺_tb', taskId: 't1' } } },
      { event: 'deleteTask-float', payload: { type: 'all', data: { nick: '店铺_tb' } } },
    ])
  })
})

describe('openDownloadedFile', () => {
  it.each([
    [true, '/d/1234.zip', '/d/1234'],
    [true, '/d/1234.ZIP', '/d/1234.ZIP'],
    [false, '/d/1234.zip', '/d/1234.zip'],
    [true, '/d/a.zip.zip', '/d/a'],
  ])('autoZip %s, %s → %s', async (autoZip, file_path, shown) => {
    native.answer('open_file_in_directory', () => null)
    expect(await openDownloadedFile({ file_path, autoZip })).toEqual({ success: true, message: '文件已打开' })
    expect(native.calls('open_file_in_directory')).toEqual([{ path: shown }])
  })

  it('reports the native failure', async () => {
    native.answer('open_file_in_directory', () => {
      throw '文件不存在: /d/x'
    })
    expect(await openDownloadedFile({ file_path: '/d/x' })).toEqual({ success: false, message: '打开文件失败: 文件不存在: /d/x' })
  })
})

describe('onDownloadProgress', () => {
  it('hands each event payload to the callback until unlistened', async () => {
    const seen: unknown[] = []
    const stop = await onDownloadProgress((task) => seen.push(task.id))
    native.deliver('download-progress', { id: 'a' })
    stop()
    native.deliver('download-progress', { id: 'b' })
    expect(seen).toEqual(['a'])
  })
})
