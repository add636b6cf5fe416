// download_config.json: per shop account (and the "default" section) the download settings and
// the history of finished downloads. The only code that reads or writes the file; every
// operation on it runs one at a time in call order, because each reads, changes and writes the
// file whole and two downloads may finish together.
import { dialog, fs, path } from '@/native'
import { logger } from '@/services/logger'
import type { DownloadTask } from '@/services/downloads/downloadTask'
import { DATA_FOLDER, keepDamagedFile } from './dataFolder'
import { ensureDataFolder, readDataFile, writeDataFile, type CreateOnRead } from './dataFile'
import { SerialQueue } from './serialQueue'
import { errorText, isObject } from '@/services/valueChecks'

export const DOWNLOAD_CONFIG_FILE_NAME = 'download_config.json'
export const DOWNLOAD_CONFIG_FILE = `${DATA_FOLDER}/${DOWNLOAD_CONFIG_FILE_NAME}`
export const DEFAULT_SECTION = 'default'
export const HISTORY_LIMIT = 50
export const DEFAULT_REFRESH_INTERVAL = 30

/** A finished download as its account's history keeps it. */
export type HistoryEntry = DownloadTask

export interface DownloadSection {
  autoDownloadEnabled?: boolean
  refreshInterval?: number
  defaultDownloadPath?: string
  lastDownloadPath?: string
  maxConcurrentDownloads?: number
  history?: HistoryEntry[]
  [member: string]: unknown
}

export type DownloadConfig = Record<string, DownloadSection>

export interface AutoDownloadConfig {
  autoDownloadEnabled: boolean
  refreshInterval: number
  defaultDownloadPath: string
}

export interface OperationResult {
  success: boolean
  message: string
}

export interface DataResult<T> extends OperationResult {
  data: T
}

export function fullSection(): DownloadSection {
  return {
    autoDownloadEnabled: false,
    refreshInterval: DEFAULT_REFRESH_INTERVAL,
    defaultDownloadPath: '',
    lastDownloadPath: '',
    maxConcurrentDownloads: 3,
    history: [],
  }
}

export function shortSection(): DownloadSection {
  return { defaultDownloadPath: '', lastDownloadPath: '', maxConcurrentDownloads: 3, history: [] }
}

function defaults(): DownloadConfig {
  return { [DEFAULT_SECTION]: shortSection() }
}

function sectionName(section?: string | null): string {
  return section || DEFAULT_SECTION
}

// What a read gives: the object the getters see, the object a setter starts from, and what a
// setter must do first (keep a damaged file, or not write at all).
interface Reading {
  config: DownloadConfig
  base: DownloadConfig
  damaged?: true
  unreadable?: unknown
}

// A failed existence check counts as no file: it is created with the defaults.
const CREATE_ON_READ: CreateOnRead = { uncheckedIsMissing: true, createFailed: '读取配置失败:' }

const queue = new SerialQueue()

/** The file's object; throws for a text that is no JSON object. */
function parseConfig(text: string): DownloadConfig {
  const value: unknown = JSON.parse(text)
  if (!isObject(value)) throw new Error('配置文件不是JSON对象')
  return value as DownloadConfig
}

function prepareFolder(): Promise<true> {
  return ensureDataFolder('初始化配置目录失败:')
}

async function writeNow(config: DownloadConfig): Promise<true> {
  try {
    await prepareFolder()
    await writeDataFile(DOWNLOAD_CONFIG_FILE_NAME, config)
    return true
  } catch (error) {
    logger.error('保存配置失败:', error)
    throw error
  }
}

async function read(section?: string | null): Promise<Reading> {
  const name = sectionName(section)
  await prepareFolder()
  const reading = await readDataFile(DOWNLOAD_CONFIG_FILE_NAME, parseConfig, defaults, CREATE_ON_READ)
  if (reading.kind !== 'usable') {
    logger.error('读取配置失败:', reading.error)
    if (reading.kind === 'damaged') return { config: defaults(), base: defaults(), damaged: true }
    return { config: defaults(), base: defaults(), unreadable: reading.error }
  }
  // A new or blank file gets no section of its own until a setter writes one.
  const parsed = reading.file
  if (!reading.parsed) return { config: parsed, base: parsed }
  if (!(name in parsed)) {
    parsed[name] = fullSection()
    try {
      await writeDataFile(DOWNLOAD_CONFIG_FILE_NAME, parsed)
    } catch (error) {
      // Getters then see the defaults; a setter still starts from the file's own sections.
      logger.error('读取配置失败:', error)
      return { config: defaults(), base: parsed }
    }
  }
  return { config: parsed, base: parsed }
}

// The object a setter changes and writes back; throws when the file must not be written.
async function readForWriting(section?: string | null): Promise<DownloadConfig> {
  const reading = await read(section)
  if (reading.unreadable !== undefined) {
    throw new Error(`配置文件无法读取，未写入: ${errorText(reading.unreadable)}`)
  }
  if (reading.damaged) {
    await keepDamagedFile(DOWNLOAD_CONFIG_FILE_NAME, '下载设置文件')
  }
  return reading.base
}

function sectionOf(config: DownloadConfig, section?: string | null): DownloadSection {
  return config[sectionName(section)] ?? config[DEFAULT_SECTION] ?? {}
}

function trimmedOrEmpty(value: unknown): string {
  return typeof value === 'string' && value.trim() ? value : ''
}

async function lastPathNow(section?: string | null): Promise<string> {
  try {
    const last = trimmedOrEmpty(sectionOf((await read(section)).config, section).lastDownloadPath)
    return last || (await path.downloadDir())
  } catch (error) {
    logger.error('获取上一次下载路径失败:', error)
    return path.downloadDir()
  }
}

async function suggestedPathNow(section?: string | null): Promise<string> {
  try {
    return (await lastPathNow(section)) || (await path.downloadDir())
  } catch (error) {
    logger.error('获取默认路径失败:', error)
    return path.downloadDir()
  }
}

async function setPath(member: 'lastDownloadPath' | 'defaultDownloadPath', folder: string, section?: string | null) {
  const name = sectionName(section)
  const config = await readForWriting(name)
  config[name] ??= fullSection()
  config[name][member] = folder
  return writeNow(config)
}

/** The whole file object (with the section asked for added when the file has others). */
export function readDownloadConfig(section?: string | null): Promise<DownloadConfig> {
  return queue.run(async () => (await read(section)).config)
}

/** Writes the whole object; failures are passed on. */
export function writeDownloadConfig(config: DownloadConfig): Promise<true> {
  return queue.run(() => writeNow(config))
}

/** The section's default folder, or "". */
export function getDefaultDownloadPath(section?: string | null): Promise<string> {
  return queue.run(async () => {
    try {
      return trimmedOrEmpty(sectionOf((await read(section)).config, section).defaultDownloadPath)
    } catch (error) {
      logger.error('获取默认下载路径失败:', error)
      return path.downloadDir()
    }
  })
}

/** The folder last confirmed in the folder dialog, or the Downloads folder. */
export function getLastDownloadPath(section?: string | null): Promise<string> {
  return queue.run(() => lastPathNow(section))
}

export function getSuggestedDownloadPath(section?: string | null): Promise<string> {
  return queue.run(() => suggestedPathNow(section))
}

export function saveLastDownloadPath(folder: string, section?: string | null): Promise<true> {
  return queue.run(async () => {
    try {
      return await setPath('lastDownloadPath', folder, section)
    } catch (error) {
      logger.error('保存上一次下载路径失败:', error)
      throw error
    }
  })
}

export function setDefaultDownloadPath(folder: string, section?: string | null): Promise<true> {
  return queue.run(async () => {
    try {
      return await setPath('defaultDownloadPath', folder, section)
    } catch (error) {
      logger.error('设置默认下载路径失败:', error)
      throw error
    }
  })
}

/** The automatic-download settings with their defaults (an interval of 0 counts as 30). */
export function getAutoDownloadConfig(section?: string | null): Promise<AutoDownloadConfig> {
  return queue.run(async () => {
    try {
      const found = sectionOf((await read(section)).config, section)
      return {
        autoDownloadEnabled: found.autoDownloadEnabled || false,
        refreshInterval: found.refreshInterval || DEFAULT_REFRESH_INTERVAL,
        defaultDownloadPath: found.defaultDownloadPath || '',
      }
    } catch (error) {
      logger.error('获取自动下载配置失败:', error)
      return { autoDownloadEnabled: false, refreshInterval: DEFAULT_REFRESH_INTERVAL, defaultDownloadPath: '' }
    }
  })
}

/** Lays the changes over the section; members not named keep their values. */
export function updateAutoDownloadConfig(changes: Partial<DownloadSection>, section?: string | null): Promise<OperationResult> {
  return queue.run(async () => {
    try {
      const name = sectionName(section)
      const config = await readForWriting(name)
      config[name] = { ...(config[name] ?? shortSection()), ...changes }
      await writeNow(config)
      return { success: true, message: '自动下载配置已更新' }
    } catch (error) {
      logger.error('更新自动下载配置失败:', error)
      return { success: false, message: `更新配置失败: ${errorText(error)}` }
    }
  })
}

/** Lets the user pick a folder, starting in the suggested one; null when cancelled. */
export async function chooseDownloadFolder(section?: string | null): Promise<string | null> {
  const start = await getSuggestedDownloadPath(section)
  try {
    return await dialog.open({ directory: true, title: '请选择文件下载目录', defaultPath: start })
  } catch (error) {
    logger.error('打开目录对话框失败:', error)
    return start
  }
}

/** Puts a finished task first in the history (at most 50 kept); the account object keeps only nick and type. */
export function addDownloadHistory(task: HistoryEntry, section?: string | null): Promise<boolean> {
  return queue.run(async () => {
    try {
      const name = sectionName(section)
      const config = await readForWriting(name)
      const target = (config[name] ??= shortSection())
      const entry: HistoryEntry = { ...task }
      if (isObject(task.userinfo)) entry.userinfo = { nick: task.userinfo.nick, type: task.userinfo.type }
      target.history = [entry, ...(Array.isArray(target.history) ? target.history : [])].slice(0, HISTORY_LIMIT)
      await writeNow(config)
      return true
    } catch (error) {
      logger.error('添加下载历史失败:', error)
      return false
    }
  })
}

/** Lays the changes over the entries of one task (an entry written before its unpacking ended). */
export function updateDownloadHistory(taskId: string, changes: Partial<HistoryEntry>, section?: string | null): Promise<boolean> {
  return queue.run(async () => {
    try {
      const name = sectionName(section)
      const config = await readForWriting(name)
      const history = config[name]?.history
      if (!Array.isArray(history) || !history.some((entry) => entry?.id === taskId)) return false
      config[name]!.history = history.map((entry) => (entry?.id === taskId ? { ...entry, ...changes } : entry))
      await writeNow(config)
      return true
    } catch (error) {
      logger.error('更新下载历史失败:', error)
      return false
    }
  })
}

/** Drops one task's entries, or every entry for "all". */
export function removeDownloadHistory(taskId: string, section?: string | null): Promise<boolean> {
  return queue.run(async () => {
    try {
      const name = sectionName(section)
      const config = await readForWriting(name)
      const target = config[name]
      if (target) {
        const history = Array.isArray(target.history) ? target.history : []
        target.history = taskId === 'all' ? [] : history.filter((entry) => entry?.id !== taskId)
        await writeNow(config)
      }
      return true
    } catch (error) {
      logger.error('移除下载历史失败:', error)
      return false
    }
  })
}

export function getDownloadHistory(section?: string | null): Promise<DataResult<HistoryEntry[]>> {
  return queue.run(async () => {
    try {
      const history = sectionOf((await read(section)).config, section).history
      return { success: true, data: Array.isArray(history) ? history : [], message: '获取历史记录成功' }
    } catch (error) {
      logger.error('获取下载历史失败:', error)
      return { success: false, data: [], message: `获取历史记录失败: ${errorText(error)}` }
    }
  })
}

/**
 * One section's history, read without writing anything (no folder made, no section added, a
 * damaged file left alone): for the floating ball's window, which must never write over a save
 * of the main window. Rejects when the file cannot be read or parsed.
 */
export function readHistory(section: string): Promise<HistoryEntry[]> {
  return queue.run(async () => {
    if (!(await fs.exists(DOWNLOAD_CONFIG_FILE))) return []
    const text = await fs.readTextFile(DOWNLOAD_CONFIG_FILE)
    const found = text.trim() ? parseConfig(text)[section] : undefined
    const history = isObject(found) ? found.history : undefined
    return Array.isArray(history) ? history : []
  })
}

export function getAllDownloadConfigs(): Promise<DataResult<DownloadConfig>> {
  return queue.run(async () => {
    try {
      return { success: true, data: (await read(DEFAULT_SECTION)).config, message: '获取所有配置成功' }
    } catch (error) {
      logger.error('获取所有配置失败:', error)
      return { success: false, data: {}, message: `获取所有配置失败: ${errorText(error)}` }
    }
  })
}

/** The module's operations as one object, for callers that take it whole. */
export const DownloadConfigFile = {
  readDownloadConfig,
  writeDownloadConfig,
  getDefaultDownloadPath,
  getLastDownloadPath,
  saveLastDownloadPath,
  setDefaultDownloadPath,
  getSuggestedDownloadPath,
  getAutoDownloadConfig,
  updateAutoDownloadConfig,
  chooseDownloadFolder,
  addDownloadHistory,
  removeDownloadHistory,
  getDownloadHistory,
  readHistory,
  getAllDownloadConfigs,
}
