import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import {
  addDownloadHistory,
  chooseDownloadFolder,
  getAllDownloadConfigs,
  getAutoDownloadConfig,
  getDefaultDownloadPath,
  getDownloadHistory,
  getLastDownloadPath,
  getSuggestedDownloadPath,
  readDownloadConfig,
  readHistory,
  removeDownloadHistory,
  saveLastDownloadPath,
  setDefaultDownloadPath,
  updateAutoDownloadConfig,
  updateDownloadHistory,
  writeDownloadConfig,
  type DownloadConfig,
} from '../downloadConfigFile'
import { installFakeFs, type FakeFs } from './fakeFs'
import { useDamagedFileWarnings } from '@/composables/useDamagedFileWarnings'
import { captureConsole } from '@/__tests__/captureConsole'
import { loadFeedback } from '@/composables/feedback'

// The messages are a chunk of their own; loaded here once, a warning shows within a flush.
beforeAll(async () => {
  await loadFeedback()
})

const FILE = 'kvt_data/download_config.json'
const DOWNLOADS = '/home/u/Downloads'
const SHORT = { defaultDownloadPath: '', lastDownloadPath: '', maxConcurrentDownloads: 3, history: [] }
const FULL = { autoDownloadEnabled: false, refreshInterval: 30, ...SHORT }

let native: FakeNative
let disk: FakeFs
let lines: string[]

function setFile(config: unknown) {
  disk.files.set(FILE, typeof config === 'string' ? config : JSON.stringify(config, null, 2))
}

function file(): DownloadConfig {
  return disk.json(FILE) as DownloadConfig
}

beforeEach(() => {
  native = installFakeNative()
  native.answer('plugin:path|resolve_directory', (args) => (args.directory === 'Download' ? DOWNLOADS : '/home/u/.local/share/app'))
  disk = installFakeFs(native)
  lines = captureConsole().firsts
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

describe('reading', () => {
  it('creates a missing file with only the short default section; the next naming adds the full section', async () => {
    expect(await getAutoDownloadConfig('a_tb')).toEqual({ autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' })
    expect(disk.files.get(FILE)).toBe(JSON.stringify({ default: SHORT }, null, 2))
    expect(disk.files.get(FILE)!.endsWith('\n')).toBe(false)
    await getAutoDownloadConfig('a_tb')
    expect(file()).toEqual({ default: SHORT, a_tb: FULL })
  })

  it('reads a blank file as the defaults and leaves it blank until a setter writes', async () => {
    setFile('   ')
    expect(await readDownloadConfig('a_tb')).toEqual({ default: SHORT })
    expect(disk.files.get(FILE)).toBe('   ')
    await setDefaultDownloadPath('/d', 'a_tb')
    expect(file()).toEqual({ default: SHORT, a_tb: { ...FULL, defaultDownloadPath: '/d' } })
    expect(disk.files.size).toBe(1)
  })

  it.each([
    ['an interval of 0', { refreshInterval: 0 }, { refreshInterval: 30 }],
    ['no members', {}, {}],
    ['settings', { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/x' }, { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/x' }],
  ])('answers the automatic-download settings of %s with defaults filled', async (_what, section, expected) => {
    setFile({ default: SHORT, a_tb: section })
    expect(await getAutoDownloadConfig('a_tb')).toEqual({ autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '', ...expected })
  })

  it('answers blank folders as "" and as the Downloads folder', async () => {
    setFile({ default: SHORT, a_tb: { ...FULL, defaultDownloadPath: '   ', lastDownloadPath: ' ' } })
    expect(await getDefaultDownloadPath('a_tb')).toBe('')
    expect(await getLastDownloadPath('a_tb')).toBe(DOWNLOADS)
    expect(await getSuggestedDownloadPath('a_tb')).toBe(DOWNLOADS)
    await saveLastDownloadPath('/last', 'a_tb')
    expect(await getSuggestedDownloadPath('a_tb')).toBe('/last')
  })

  it('acts on "default" for an empty section name', async () => {
    await setDefaultDownloadPath('/d', '')
    await saveLastDownloadPath('/l')
    expect(file()).toEqual({ default: { ...SHORT, defaultDownloadPath: '/d', lastDownloadPath: '/l' } })
    expect(await getDefaultDownloadPath()).toBe('/d')
  })

  it('lists the whole file and one history', async () => {
    setFile({ default: SHORT, a_tb: { ...FULL, history: [{ id: 't1' }] } })
    expect(await getAllDownloadConfigs()).toEqual({ success: true, data: file(), message: '获取所有配置成功' })
    expect(await getDownloadHistory('a_tb')).toEqual({ success: true, data: [{ id: 't1' }], message: '获取历史记录成功' })
  })
})

describe('setters', () => {
  it('overlays automatic-download changes, keeping members not named', async () => {
    setFile({ default: SHORT, a_tb: { ...FULL, lastDownloadPath: '/l', history: [{ id: 't1' }] } })
    expect(await updateAutoDownloadConfig({ autoDownloadEnabled: true, refreshInterval: 180, defaultDownloadPath: '/d' }, 'a_tb')).toEqual({
      success: true,
      message: '自动下载配置已更新',
    })
    expect(file().a_tb).toEqual({ ...FULL, autoDownloadEnabled: true, refreshInterval: 180, defaultDownloadPath: '/d', lastDownloadPath: '/l', history: [{ id: 't1' }] })
  })

  it.each([
    ['not JSON', '{"default": {"history": [', false],
    ['not UTF-8', '{"default": {}, "a_tb": {"refreshInterval": 60}}', true],
  ])('keeps a file that is %s aside before replacing it, and warns naming the kept file', async (_what, text, notText) => {
    setFile(text)
    if (notText) disk.notText.add(FILE)
    const stopWarnings = useDamagedFileWarnings()
    expect(await getAutoDownloadConfig('a_tb')).toEqual({ autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' })
    expect(disk.files.get(FILE)).toBe(text)
    expect((await updateAutoDownloadConfig({ refreshInterval: 5 }, 'a_tb')).success).toBe(true)
    const kept = [...disk.files.keys()].filter((name) => name !== FILE)
    expect(kept).toEqual([expect.stringMatching(/^kvt_data\/download_config\.damaged-[0-9T-]+Z\.json$/)])
    expect(disk.files.get(kept[0]!)).toBe(text)
    expect(disk.notText.has(kept[0]!)).toBe(notText)
    expect(file()).toEqual({ default: SHORT, a_tb: { ...SHORT, refreshInterval: 5 } })
    expect(document.body.textContent).toContain(kept[0]!)
    stopWarnings()
  })

  it('never writes over a file whose text cannot be read; each setter fails in its own form', async () => {
    setFile('{"default": {}}')
    disk.failRead.set(FILE, 'Permission denied')
    expect(await getAutoDownloadConfig('a_tb')).toEqual({ autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' })
    expect(await updateAutoDownloadConfig({ refreshInterval: 5 }, 'a_tb')).toEqual({
      success: false,
      message: expect.stringMatching(/^更新配置失败: .*Permission denied/),
    })
    expect(await addDownloadHistory({ id: 't' }, 'a_tb')).toBe(false)
    expect(await removeDownloadHistory('all', 'a_tb')).toBe(false)
    await expect(setDefaultDownloadPath('/d', 'a_tb')).rejects.toThrow('Permission denied')
    await expect(saveLastDownloadPath('/d', 'a_tb')).rejects.toThrow('Permission denied')
    expect(disk.files.get(FILE)).toBe('{"default": {}}')
    expect(disk.files.size).toBe(1)
    expect(lines).toEqual(expect.arrayContaining(['更新自动下载配置失败:', '添加下载历史失败:', '移除下载历史失败:', '设置默认下载路径失败:', '保存上一次下载路径失败:']))
  })

  it('passes a failed write on', async () => {
    disk.failWrite.set(FILE, 'disk full')
    await expect(writeDownloadConfig({ default: SHORT })).rejects.toBe('disk full')
    expect(lines).toContain('保存配置失败:')
  })
})

describe('history', () => {
  it('puts the newest first, keeps 50, and stores only nick and type of the account', async () => {
    setFile({ default: SHORT })
    for (let index = 1; index <= 51; index++) {
      expect(await addDownloadHistory({ id: `t${index}`, status: 'Completed', userinfo: { nick: 'a', type: 'tb', access_token: 'at', refresh_token: 'rt' } }, 'a_tb')).toBe(true)
    }
    const history = file().a_tb!.history!
    expect(history).toHaveLength(50)
    expect(history[0]).toEqual({ id: 't51', status: 'Completed', userinfo: { nick: 'a', type: 'tb' } })
    expect(history[49]!.id).toBe('t2')
    expect(disk.files.get(FILE)).not.toMatch(/"at"|"rt"/)
  })

  it('removes one id, none, or all, rewriting the file each time', async () => {
    setFile({ default: SHORT, a_tb: { ...FULL, history: [{ id: 't1' }, { id: 't2' }, { id: 't1' }] } })
    expect(await removeDownloadHistory('t1', 'a_tb')).toBe(true)
    expect(file().a_tb!.history).toEqual([{ id: 't2' }])
    disk.files.set(FILE, disk.files.get(FILE)!.replace('\n', '\n '))
    expect(await removeDownloadHistory('nope', 'a_tb')).toBe(true)
    expect(disk.files.get(FILE)).toBe(JSON.stringify(file(), null, 2))
    expect(await removeDownloadHistory('all', 'a_tb')).toBe(true)
    expect(file().a_tb!.history).toEqual([])
  })

  it('lays changes over the entries of one id in place; an unknown id changes nothing', async () => {
    const entries = [{ id: 't1', autoZip: true }, { id: 't2', autoZip: true }]
    setFile({ default: SHORT, a_tb: { ...FULL, history: entries } })
    expect(await updateDownloadHistory('t2', { autoZip: false }, 'a_tb')).toBe(true)
    expect(file().a_tb!.history).toEqual([{ id: 't1', autoZip: true }, { id: 't2', autoZip: false }])
    const before = disk.files.get(FILE)
    expect(await updateDownloadHistory('nope', { autoZip: false }, 'a_tb')).toBe(false)
    expect(await updateDownloadHistory('t1', { autoZip: false }, 'b_tb')).toBe(false)
    expect(JSON.parse(disk.files.get(FILE)!).a_tb).toEqual(JSON.parse(before!).a_tb)
  })

  it('an entry added and then changed lands changed, in call order', async () => {
    setFile({ default: SHORT })
    await Promise.all([addDownloadHistory({ id: 'x', autoZip: true }, 'a_tb'), updateDownloadHistory('x', { autoZip: false }, 'a_tb')])
    expect(file().a_tb!.history).toEqual([{ id: 'x', autoZip: false }])
  })

  it('two entries added together both land, one at a time', async () => {
    setFile({ default: SHORT })
    await Promise.all([addDownloadHistory({ id: 'x' }, 'a_tb'), addDownloadHistory({ id: 'y' }, 'a_tb')])
    expect(file().a_tb!.history!.map((entry) => entry.id)).toEqual(['y', 'x'])
  })
})

describe('chooseDownloadFolder', () => {
  it.each([
    ['a chosen folder', () => '/chosen', '/chosen'],
    ['a cancel', () => null, null],
    [
      'a failing dialog',
      () => {
        throw 'no display'
      },
      '/last',
    ],
  ])('gives %s', async (_what, answer, expected) => {
    setFile({ default: { ...SHORT, lastDownloadPath: '/last' } })
    native.answer('plugin:dialog|open', answer)
    expect(await chooseDownloadFolder()).toBe(expected)
    expect(native.calls('plugin:dialog|open')).toEqual([{ directory: true, title: '请选择文件下载目录', defaultPath: '/last', multiple: false }])
  })
})

describe('readHistory', () => {
  it.each([
    ['an absent file', undefined, []],
    ['a blank file', ' ', []],
    ['a file without the section', { default: SHORT }, []],
    ['a section without a history list', { a_tb: { history: 'x' } }, []],
    ['the section\'s history', { a_tb: { ...FULL, history: [{ id: 't2' }, { id: 't1' }] } }, [{ id: 't2' }, { id: 't1' }]],
  ])('reads %s without writing anything', async (_what, config, history) => {
    if (config !== undefined) setFile(config)
    const before = new Map(disk.files)
    expect(await readHistory('a_tb')).toEqual(history)
    expect(disk.files).toEqual(before)
    expect(disk.folders.size).toBe(0)
  })

  it('rejects a damaged file and leaves it alone', async () => {
    setFile('{"a_tb": {"history": [')
    await expect(readHistory('a_tb')).rejects.toThrow()
    expect([...disk.files]).toEqual([[FILE, '{"a_tb": {"history": [']])
  })
})
