import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus, { ElMessage } from 'element-plus'
import { getLastDownloadPath, saveLastDownloadPath } from '@/services/files/downloadConfigFile'
import DownloadDialog from '@/components/DownloadDialog.vue'

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getLastDownloadPath: vi.fn(async () => '/last'),
  saveLastDownloadPath: vi.fn(async () => true),
  chooseDownloadFolder: vi.fn(async () => '/picked'),
}))

type Dialog = { showDialog: (argument: unknown) => Promise<unknown> }

beforeEach(() => {
  localStorage.setItem('currentAccount', JSON.stringify({ nick: '店铺:客服', type: 'tb' }))
  vi.mocked(getLastDownloadPath).mockResolvedValue('/last')
  vi.mocked(saveLastDownloadPath).mockReset().mockResolvedValue(true)
})

let mounted: ReturnType<typeof mount> | null = null

afterEach(() => {
  mounted?.unmount()
  mounted = null
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function mountDialog() {
  const wrapper = mount(DownloadDialog, { global: { plugins: [ElementPlus] }, attachTo: document.body })
  mounted = wrapper
  return { wrapper, dialog: wrapper.vm as unknown as Dialog }
}

function button(text: string): HTMLElement {
  return [...document.querySelectorAll<HTMLElement>('.download-dialog button')].find((b) => b.textContent?.trim() === text)!
}

describe('DownloadDialog', () => {
  it('proposes the last folder, lists a batch and records the confirmed folder before settling', async () => {
    const { dialog } = mountDialog()
    const result = dialog.showDialog({ orderList: [{ fileName: 'a.zip', orderId: 1 }, { fileName: 'b.zip', orderId: 2 }, { fileName: 'c.zip', orderId: 3 }], defaultPath: '/d' })
    await flushPromises()
    expect(getLastDownloadPath).toHaveBeenCalledWith('店铺_tb')
    expect((document.querySelector('.download-dialog input') as HTMLInputElement).value).toBe('/last')
    expect(document.body.textContent).toContain('将下载以下文件：')
    expect(document.querySelectorAll('.download-dialog-file')).toHaveLength(3)
    button('浏览...').click()
    await flushPromises()
    button('下载').click()
    expect(await result).toEqual({ canceled: false, directoryPath: '/picked' })
    expect(saveLastDownloadPath).toHaveBeenCalledWith('/picked', '店铺_tb')
  })

  it('falls back on the given folder, shows one file, and cancels without writing', async () => {
    vi.mocked(getLastDownloadPath).mockResolvedValue('')
    const { dialog } = mountDialog()
    const result = dialog.showDialog({ orderList: { fileName: 'one.zip', orderId: 1 }, defaultPath: '/fallback' })
    await flushPromises()
    expect((document.querySelector('.download-dialog input') as HTMLInputElement).value).toBe('/fallback')
    expect(document.body.textContent).toContain('将下载文件：')
    button('取消').click()
    expect(await result).toEqual({ canceled: true })
    expect(saveLastDownloadPath).not.toHaveBeenCalled()
  })

  it('warns on an empty folder and rejects when the folder cannot be recorded', async () => {
    vi.mocked(getLastDownloadPath).mockResolvedValue('')
    const warn = vi.spyOn(ElMessage, 'warning').mockImplementation((() => {}) as never)
    const error = vi.spyOn(ElMessage, 'error').mockImplementation((() => {}) as never)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { dialog } = mountDialog()
    const result = dialog.showDialog({ orderList: [] })
    await flushPromises()
    button('下载').click()
    expect(warn).toHaveBeenCalledWith('请选择下载目录')
    button('浏览...').click()
    await flushPromises()
    vi.mocked(saveLastDownloadPath).mockRejectedValue(new Error('磁盘只读'))
    button('下载').click()
    await expect(result).rejects.toThrow('磁盘只读')
    expect(error).toHaveBeenCalledWith('保存路径设置失败: 磁盘只读')
  })
})
