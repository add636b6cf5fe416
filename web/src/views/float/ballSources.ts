// What the floating ball reads from the native side and the page's files. This window only
// reads: the main window is the one writer of the accounts and settings files, so a write
// from here could undo one of its saves.
import { fs, invoke } from '@/native'
export { onDownloadProgress, openDownloadedFile } from '@/services/downloads/downloadBridge'
import { groupKey, type ShownTask } from './taskGroups'
import { isObject } from '@/services/valueChecks'

const ACCOUNTS_FILE = 'kvt_data/accounts.json'
const CONFIG_FILE = 'kvt_data/download_config.json'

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


/**
 * The task as the file manager should show it. Progress events carry the native task, which
 * knows nothing of unpacking, so a task the ball followed while it ran takes `autoZip` from its
 * history entry: otherwise a click would ask for the archive the unpacking has deleted.
 */
export async function openableTask(task: ShownTask): Promise<ShownTask> {
  if (task.autoZip !== undefined) return task
  try {
    const entry = (await readDownloadHistory(groupKey(task))).find((shown) => shown.id === task.id)
    return entry && entry.autoZip !== undefined ? { ...task, autoZip: entry.autoZip } : task
  } catch {
    return task
  }
}
