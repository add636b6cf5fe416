// What the floating ball reads from the native side: the native tasks, the monitors, the
// download page's deletions. The page's files it reads only through their modules' read-only
// reads (`readAccountKeys`, `readHistory`): the main window is their one writer, so a write
// from here could undo one of its saves.
import { availableMonitors, invoke, listen, type Monitor, type UnlistenFn } from '@/native'
import { readHistory } from '@/services/files/downloadConfigFile'
import type { DownloadTask } from '@/services/downloads/downloadTask'
import { groupKey, type DeleteTaskMessage } from './taskGroups'

export function readNativeTasks(): Promise<DownloadTask[]> {
  return invoke<DownloadTask[]>('get_download_tasks')
}

export function readMonitors(): Promise<Monitor[]> {
  return availableMonitors()
}

/** Follows the download page's deletions of finished downloads. */
export function onDeleteTask(callback: (message: DeleteTaskMessage) => void): Promise<UnlistenFn> {
  return listen<DeleteTaskMessage>('deleteTask-float', (event) => callback(event.payload))
}

/**
 * The task as the file manager should show it. Progress events carry the native task, which
 * knows nothing of unpacking, so a task the ball followed while it ran takes `autoZip` from its
 * history entry: otherwise a click would ask for the archive the unpacking has deleted.
 */
export async function openableTask(task: DownloadTask): Promise<DownloadTask> {
  if (task.autoZip !== undefined) return task
  try {
    const entry = (await readHistory(groupKey(task))).find((shown) => shown.id === task.id)
    return entry && entry.autoZip !== undefined ? { ...task, autoZip: entry.autoZip } : task
  } catch {
    return task
  }
}
