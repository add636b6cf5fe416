// The page's thin layer over the native download commands: queue and start in one call, show a
// finished file, follow "download-progress", and drop history entries while telling the
// floating ball. None of these throws; failures come back as results and are logged.
import { emit, invoke, listen, type UnlistenFn } from '@/native'
import { logger } from '@/services/logger'
import type { DownloadTask } from './downloadTask'
import { wasUnpacked } from './downloadListRules'
import { removeDownloadHistory } from '@/services/files/downloadConfigFile'
import { errorText } from '@/services/valueChecks'

export interface Outcome {
  success: boolean
  message: string
}

export interface AddDownloadRequest {
  orderId?: unknown
  fileName: string
  url: string
  savePath: string
  userinfo: Record<string, unknown>
}

export type AddDownloadOutcome =
  | { success: true; taskId: string; savePath: string; message: string }
  | { success: false; taskId: null; message: string }

/**
 * What the native task keeps of the account: its nick and type, which name the account's group
 * and history. Its tokens stay in the page: the task records go to every window in each event.
 */
function taskOwner(account: Record<string, unknown>): { nick: unknown; type: unknown } {
  return { nick: account.nick, type: account.type }
}

export async function startDownloadTask(taskId: string): Promise<Outcome> {
  try {
    await invoke('start_download', { taskId })
    return { success: true, message: '下载已开始' }
  } catch (error) {
    logger.error('开始下载失败:', error)
    return { success: false, message: `开始下载失败: ${errorText(error)}` }
  }
}

export async function addDownloadTask(request: AddDownloadRequest): Promise<AddDownloadOutcome> {
  logger.log('添加下载任务:', { url: request.url, file_name_down: request.fileName, saveDir: request.savePath })
  let taskId: string
  try {
    taskId = await invoke<string>('add_download_task', {
      url: request.url,
      fileNameDown: request.fileName,
      userinfo: taskOwner(request.userinfo),
      saveDir: request.savePath,
    })
  } catch (error) {
    logger.error('添加下载任务失败:', error)
    return { success: false, taskId: null, message: `添加任务失败: ${errorText(error)}` }
  }
  await startDownloadTask(taskId)
  return { success: true, taskId, savePath: request.savePath, message: '下载任务已添加' }
}

async function removeFromHistory(accountKey: string, taskId: string, notice: Record<string, unknown>): Promise<Outcome> {
  await removeDownloadHistory(taskId, accountKey)
  try {
    await emit('deleteTask-float', notice)
    return { success: true, message: '任务已删除' }
  } catch (error) {
    logger.error('删除任务失败:', error)
    return { success: false, message: `删除任务失败: ${errorText(error)}` }
  }
}

export function deleteHistoryTask(taskId: string, accountKey: string): Promise<Outcome> {
  return removeFromHistory(accountKey, taskId, { type: 'one', data: { nick: accountKey, taskId } })
}

export function clearHistoryTasks(accountKey: string): Promise<Outcome> {
  return removeFromHistory(accountKey, 'all', { type: 'all', data: { nick: accountKey } })
}

export function onDownloadProgress(callback: (task: DownloadTask) => void): Promise<UnlistenFn> {
  return listen<DownloadTask>('download-progress', (event) => callback(event.payload))
}

/** Where a finished download is shown: its unpacked folder when it was unpacked, else the file. */
export function shownPath(task: Pick<DownloadTask, 'autoZip' | 'file_path'>): string {
  const path = String(task.file_path ?? '')
  return wasUnpacked(task) ? path.split('.zip')[0]! : path
}

export async function openDownloadedFile(task: Pick<DownloadTask, 'autoZip' | 'file_path'>): Promise<Outcome> {
  try {
    await invoke('open_file_in_directory', { path: shownPath(task) })
    return { success: true, message: '文件已打开' }
  } catch (error) {
    logger.error('打开文件失败:', error)
    return { success: false, message: `打开文件失败: ${errorText(error)}` }
  }
}
