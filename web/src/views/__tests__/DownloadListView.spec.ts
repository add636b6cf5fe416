import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ElementPlus, { ElMessageBox } from 'element-plus'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { useDownloadStore } from '@/stores/download'
import type { DownloadTask, TaskStatus } from '@/services/downloads/downloadTask'
import DownloadListView from '@/views/downloadList/DownloadListView.vue'
import { getDownloadHistory, removeDownloadHistory } from '@/services/files/downloadConfigFile'
import { installFakeLayout } from '@/components/__tests__/fakeLayout'

const history = vi.hoisted(() => ({ entries: [] as Record<string, unknown>[], removed: [] as string[][] }))

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getDownloadHistory: vi.fn(async () => ({ success: true, data: history.entries, message: '' })),
  removeDownloadHistory: vi.fn(async (id: string, section: string) => {
    history.removed.push([id, section])
    return true
  }),
  addDownloadHistory: vi.fn(async () => true),
}))

let native: FakeNative

beforeEach(() => {
  native = installFakeNative()
  native.answer('plugin:event|emit', () => null)
  native.answer('open_file_in_directory', () => null)
  setActivePinia(createPinia())
  localStorage.clear()
  localStorage.setItem('currentAccount', JSON.stringify({ nick: '店铺:客服', type: 'tb', access_token: 'AT' }))
  history.entries = []
  history.removed = []
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
  document.body.innerHTML = ''
})

function record(id: string, status: TaskStatus, changes: Partial<DownloadTask> = {}) {
  return { id, status, final_file_name_actual: `${id}.zip`, file_path: `/d/${id}.zip`, savePath: '/d', total_bytes: 1536, startTime: Date.now(), ...changes }
}

async function mountPage() {
  const wrapper = mount(DownloadListView, { global: { plugins: [ElementPlus] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

async function showFinished(wrapper: Awaited<ReturnType<typeof mountPage>>) {
  await wrapper.findAll('.download-tab')[1].trigger('click')
  await flushPromises()
}

describe('download page', () => {
  it('sorts records into the tabs; a record not reported yet is in neither', async () => {
    const store = useDownloadStore()
    store.addTask(record('run', 'Downloading', { speed: 2048, downloaded_bytes: 1024 }))
    store.addTask(record('err', { Error: '404 Not Found' }))
    store.addTask(record('done', 'Completed'))
    store.addTask(record('new', 'pending'))
    const wrapper = await mountPage()
    const tabs = wrapper.findAll('.download-tab').map((tab) => tab.text())
    expect(tabs).toEqual(['下载中 (1)', '已完成 (2)'])
    expect(wrapper.text()).toContain('2 KB/s')
    expect(wrapper.text()).toContain('1 KB / 1.5 KB')
    await showFinished(wrapper)
    const rows = wrapper.findAll('.download-row')
    const failed = rows.find((row) => row.text().includes('err.zip'))!
    expect(failed.text()).not.toContain('打开')
    expect(rows.find((row) => row.text().includes('done.zip'))!.text()).toContain('打开')
  })

  it('lists a failed download as failed: its badge and message, a failed bar, and no " 打开 "', async () => {
    const store = useDownloadStore()
    store.addTask(record('err', { Error: 'error sending request: connection refused' }, { total_bytes: 0 }))
    store.addTask(record('done', 'Completed'))
    const wrapper = await mountPage()
    await showFinished(wrapper)
    const rows = wrapper.findAll('.download-row')
    const failed = rows.find((row) => row.text().includes('err.zip'))!
    const badge = failed.find('.download-badge')
    expect(badge.text()).toBe('下载失败')
    expect(badge.attributes('style')).toContain('color: rgb(245, 108, 108)')
    expect(failed.text()).toContain('error sending request: connection refused')
    expect(failed.find('.el-progress').classes()).toContain('is-exception')
    expect(failed.findAll('button').map((button) => button.text())).toEqual(['删除'])
    const done = rows.find((row) => row.text().includes('done.zip'))!
    expect(done.find('.download-badge').exists()).toBe(false)
    expect(done.find('.el-progress').exists()).toBe(false)
  })

  it('adds the current account history once, keeping its finish time', async () => {
    const lastUpdate = new Date(2026, 11, 1, 8, 30).getTime()
    history.entries = [record('h1', 'Completed', { lastUpdate, progress: 50, userinfo: { nick: '店铺', type: 'tb' } })]
    const store = useDownloadStore()
    const wrapper = await mountPage()
    expect(store.getTask('h1')).toMatchObject({ progress: 100, speed: 0, lastUpdate, userinfo: { nick: '店铺:客服', access_token: 'AT' } })
    wrapper.unmount()
    const again = await mountPage()
    expect(store.tasks.size).toBe(1)
    await showFinished(again)
    expect(again.text()).toContain(new Date(lastUpdate).toLocaleString())
  })

  it('reads an account history on its first visit only, and again after a removal that left its entry in the file', async () => {
    history.entries = [record('h1', 'Completed'), record('h2', 'Completed')]
    vi.mocked(getDownloadHistory).mockClear()
    const store = useDownloadStore()
    ;(await mountPage()).unmount()
    ;(await mountPage()).unmount()
    expect(vi.mocked(getDownloadHistory).mock.calls).toEqual([['店铺_tb']])

    vi.mocked(removeDownloadHistory).mockResolvedValueOnce(false)
    const page = await mountPage()
    await showFinished(page)
    const row = page.findAll('.download-row').find((shown) => shown.text().includes('h1.zip'))!
    await row.findAll('button').find((button) => button.text() === '删除')!.trigger('click')
    await flushPromises()
    expect(store.getTask('h1')).toBeUndefined()
    page.unmount()
    const again = await mountPage()
    expect(vi.mocked(getDownloadHistory)).toHaveBeenCalledTimes(2)
    expect(store.getTask('h1')).toMatchObject({ progress: 100, speed: 0 })
    expect(again.findAll('.download-tab')[1].text()).toBe('已完成 (2)')
    again.unmount()

    // Another account's history is its own first visit.
    localStorage.setItem('currentAccount', JSON.stringify({ nick: '别店', type: 'jd' }))
    ;(await mountPage()).unmount()
    expect(vi.mocked(getDownloadHistory)).toHaveBeenLastCalledWith('别店_jd')
  })

  it('reads the history again on the next visit when the read failed', async () => {
    vi.mocked(getDownloadHistory).mockClear()
    vi.mocked(getDownloadHistory).mockResolvedValueOnce({ success: false, data: [], message: '获取历史记录失败: x' })
    history.entries = [record('h1', 'Completed')]
    const store = useDownloadStore()
    ;(await mountPage()).unmount()
    expect(store.getTask('h1')).toBeUndefined()
    ;(await mountPage()).unmount()
    expect(store.getTask('h1')).toMatchObject({ progress: 100 })
    expect(vi.mocked(getDownloadHistory)).toHaveBeenCalledTimes(2)
  })

  it('deletes the selected records from store and history and empties the selection', async () => {
    vi.spyOn(ElMessageBox, 'confirm').mockResolvedValue('confirm' as never)
    const store = useDownloadStore()
    store.addTask(record('a', 'Completed'))
    store.addTask(record('b', 'Cancelled'))
    const wrapper = await mountPage()
    await showFinished(wrapper)
    for (const box of wrapper.findAll('.download-row .el-checkbox__original')) await box.setValue(true)
    await flushPromises()
    const button = wrapper.find('.download-actions button')
    expect(button.text()).toBe('删除选中记录 (2)')
    await button.trigger('click')
    await flushPromises()
    expect(ElMessageBox.confirm).toHaveBeenCalledWith('确定删除选中的 2 条记录？', '提示', expect.objectContaining({ type: 'warning' }))
    expect(history.removed.map(([id]) => id).sort()).toEqual(['a', 'b'])
    expect(history.removed.every(([, section]) => section === '店铺_tb')).toBe(true)
    expect(store.tasks.size).toBe(0)
    expect(wrapper.find('.download-actions button').text()).toBe('清空全部记录')
  })

  it('clearing all keeps cancelled records and tells the floating ball', async () => {
    vi.spyOn(ElMessageBox, 'confirm').mockResolvedValue('confirm' as never)
    const store = useDownloadStore()
    store.addTask(record('a', 'Completed'))
    store.addTask(record('b', 'Cancelled'))
    const wrapper = await mountPage()
    await showFinished(wrapper)
    await wrapper.find('.download-actions button').trigger('click')
    await flushPromises()
    expect([...store.tasks.keys()]).toEqual(['b'])
    expect(native.calls('plugin:event|emit')).toEqual([
      { event: 'deleteTask-float', payload: { type: 'all', data: { nick: '店铺_tb' } } },
    ])
  })

  it('shows "已自动解压缩" only beside an unpacked archive and opens its folder', async () => {
    const store = useDownloadStore()
    store.addTask(record('z', 'Completed', { autoZip: true }))
    store.addTask(record('x', 'Completed', { autoZip: true, final_file_name_actual: 'x.xlsx', file_path: '/d/x.xlsx' }))
    const wrapper = await mountPage()
    await showFinished(wrapper)
    expect(wrapper.findAll('.download-unpacked')).toHaveLength(1)
    await wrapper.find('.download-open').trigger('click')
    await flushPromises()
    expect(native.calls('open_file_in_directory')[0].path).toMatch(/^\/d\/[zx]/)
  })
})

describe('a long finished list draws only the rows in view', () => {
  const COUNT = 2000
  // Newest first: f0 is at the top, f1999 at the bottom.
  function fill() {
    const store = useDownloadStore()
    const now = Date.now()
    store.addTasks(Array.from({ length: COUNT }, (_, n) => record(`f${n}`, 'Completed', { startTime: now - n })))
    return store
  }
  const shown = (wrapper: Awaited<ReturnType<typeof mountPage>>) => wrapper.findAll('.download-row .download-open').map((name) => name.text())
  const rowOf = (wrapper: Awaited<ReturnType<typeof mountPage>>, id: string) =>
    wrapper.findAll('.download-row').find((row) => row.find('.download-open').text() === `${id}.zip`)!

  async function scrolledTo(wrapper: Awaited<ReturnType<typeof mountPage>>, layout: ReturnType<typeof installFakeLayout>, top: number) {
    layout.scroll(wrapper.find('.download-table').element, top)
    await flushPromises()
  }

  it('keeps the ticks of rows scrolled away, and " 删除选中记录 " deletes every ticked record', async () => {
    vi.spyOn(ElMessageBox, 'confirm').mockResolvedValue('confirm' as never)
    const layout = installFakeLayout(600)
    const store = fill()
    const wrapper = await mountPage()
    await showFinished(wrapper)
    expect(wrapper.find('.download-tab-active').text()).toBe(`已完成 (${COUNT})`)
    expect(shown(wrapper).length).toBeLessThan(40)
    await rowOf(wrapper, 'f1').find('.el-checkbox__original').setValue(true)

    await scrolledTo(wrapper, layout, 58 * 1990)
    expect(shown(wrapper)).toContain('f1999.zip')
    expect(shown(wrapper)).not.toContain('f1.zip')
    await rowOf(wrapper, 'f1995').find('.el-checkbox__original').setValue(true)
    // An event for another record changes the list; the ticks stay.
    store.updateTask('f500', { status: 'Completed', total_bytes: 2048 })
    await flushPromises()
    expect(wrapper.find('.download-actions button').text()).toBe('删除选中记录 (2)')

    await scrolledTo(wrapper, layout, 0)
    expect(rowOf(wrapper, 'f1').find('.el-checkbox').classes()).toContain('is-checked')
    expect(rowOf(wrapper, 'f2').find('.el-checkbox').classes()).not.toContain('is-checked')
    await wrapper.find('.download-actions button').trigger('click')
    await flushPromises()
    expect(history.removed.map(([id]) => id)).toEqual(['f1', 'f1995'])
    expect(store.getTask('f1')).toBeUndefined()
    expect(store.getTask('f1995')).toBeUndefined()
    expect(wrapper.find('.download-tab-active').text()).toBe(`已完成 (${COUNT - 2})`)
    expect(wrapper.find('.download-actions button').text()).toBe('清空全部记录')
  })

  it('the header tick selects every record, drawn or not, and a deleted record leaves the selection', async () => {
    const layout = installFakeLayout(600)
    fill()
    const wrapper = await mountPage()
    await showFinished(wrapper)
    await wrapper.find('.download-table-header .el-checkbox__original').setValue(true)
    expect(wrapper.find('.download-actions button').text()).toBe(`删除选中记录 (${COUNT})`)

    await scrolledTo(wrapper, layout, 58 * 1000)
    const row = rowOf(wrapper, 'f1003')
    expect(row.find('.el-checkbox').classes()).toContain('is-checked')
    await row.findAll('button').find((button) => button.text() === '删除')!.trigger('click')
    await flushPromises()
    expect(history.removed).toEqual([['f1003', '店铺_tb']])
    expect(shown(wrapper)).not.toContain('f1003.zip')
    expect(wrapper.find('.download-actions button').text()).toBe(`删除选中记录 (${COUNT - 1})`)
    expect(wrapper.find('.download-table-header .el-checkbox').classes()).toContain('is-checked')

    await rowOf(wrapper, 'f1004').find('.el-checkbox__original').setValue(false)
    expect(wrapper.find('.download-table-header .el-checkbox').classes()).not.toContain('is-checked')
    expect(wrapper.find('.download-table-header .el-checkbox__input').classes()).toContain('is-indeterminate')
  })

  it('" 打开 " and the file name open the record of their own row', async () => {
    const layout = installFakeLayout(600)
    const store = fill()
    store.updateTask('f1500', { autoZip: true })
    const wrapper = await mountPage()
    await showFinished(wrapper)
    await scrolledTo(wrapper, layout, 58 * 1498)
    await rowOf(wrapper, 'f1500').findAll('button').find((button) => button.text() === '打开')!.trigger('click')
    await rowOf(wrapper, 'f1501').find('.download-open').trigger('click')
    await flushPromises()
    expect(native.calls('open_file_in_directory')).toEqual([{ path: '/d/f1500' }, { path: '/d/f1501.zip' }])
  })
})
