// What the floating ball reads from the native side and the page's files. This window only
// reads: the main window is the one writer of the accounts and settings files, so a write
// from here could undo one of its saves.
import { fs, invoke, listen, type UnlistenFn } from '@/native'
import type { ShownTask } from './taskGroups'

const ACCOUNTS_FILE = 'kvt_data/accounts.json'
const CONFIG_FILE = 'kvt_data/download_config.json'

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

async function readJsonFile(path: string): Promise<unknown> {
  if (!(await fs.exists(path))) return undefined
  const text = await fs.readTextFile(path)
  return text.trim() === '' ? undefined : JSON.parse(text)
}

/** The keys of the stored shop accounts (their records, tokens included, are not needed here). */
export async function readAccountKeys(): Promise<string[]> {
  const file = await readJsonFile(ACCOUNTS_FILE)
  const accounts = isObject(file) && isObject(file.currentAccount) ? file.currentAccount : {}
  return Object.keys(accounts).filter((key) => key.split('_')[0] !== '' && accounts[key])
}

/** The finished downloads of one account, newest first. */
export async function readDownloadHistory(key: string): Promise<ShownTask[]> {
  const file = await readJsonFile(CONFIG_FILE)
  const section = isObject(file) ? file[key] : undefined
  const history = isObject(section) ? section.history : undefined
  return Array.isArray(history) ? (history as ShownTask[]) : []
}

export function readNativeTasks(): Promise<ShownTask[]> {
  return invoke<ShownTask[]>('get_download_tasks')
}

export function onDownloadProgress(callback: (task: ShownTask) => void): Promise<UnlistenFn> {
  return listen<ShownTask>('download-progress', (event) => callback(event.payload))
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

/** Shows the file, or the folder an archive was unpacked into, in the file manager. */
export async function openDownloadedFile(task: ShownTask): Promise<{ success: boolean; message: string }> {
  let path = String(task.file_path ?? '')
  const archive = path.toLowerCase().indexOf('.zip')
  if (task.autoZip === true && path.toLowerCase().endsWith('.zip')) path = path.substring(0, archive)
  try {
    await invoke('open_file_in_directory', { path })
    return { success: true, message: '文件已打开' }
  } catch (error) {
    console.error('打开文件失败:', error)
    return { success: false, message: `打开文件失败: ${messageOf(error)}` }
  }
}
