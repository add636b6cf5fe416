// What the floating ball shows of a group and of a task: texts, classes and colours.
import { sizeText } from '@/services/downloads/downloadListRules'
import { errorMessage, statusName, type DownloadTask, type StatusName } from '@/services/downloads/downloadTask'
import { taskTally, type TaskGroup } from './taskGroups'

function allCompleted(group: TaskGroup): boolean {
  return taskTally(group.tasks).completed === group.tasks.length
}

export function groupStatusClass(group: TaskGroup): string {
  if (taskTally(group.tasks).downloading > 0) return 'status-downloading'
  return allCompleted(group) ? 'status-completed' : 'status-pending'
}

export function groupStatusText(group: TaskGroup): string {
  const { downloading } = taskTally(group.tasks)
  if (downloading > 0) return `${downloading}个下载中`
  return allCompleted(group) ? '已完成' : '等待中'
}

/** Red while a group is below 30 %, green from there. */
export function progressColor(progress: number): string {
  return progress < 30 ? '#ff6b6b' : '#6bcf7f'
}

export function progressText(progress: number): string {
  return `${progress.toFixed(1)}%`
}

export function taskName(task: DownloadTask): string {
  return task.final_file_name_actual ?? ''
}

export function taskTooltip(task: DownloadTask): string {
  return task.final_file_name_actual || task.file_name || ''
}

const STATUS_TEXTS: Readonly<Record<string, string>> = {
  Downloading: '下载中',
  Pending: '等待中',
  Completed: '已完成',
  Paused: '已暂停',
} satisfies Partial<Record<StatusName, string>>

/** The state in words; an error task shows its message, a cancelled one nothing. */
export function taskStatusText(task: DownloadTask): string {
  return errorMessage(task.status) ?? STATUS_TEXTS[statusName(task.status)] ?? ''
}

export function taskStatusClass(task: DownloadTask): string {
  return `task-status_${statusName(task.status)}`
}

/** What a task's row on a group card shows. */
export interface TaskRowText {
  name: string
  tooltip: string
  status: string
  statusClass: string
  size: string
}

/** The row's texts: `previous` itself when they are the same, as most progress events leave them. */
export function taskRowText(task: DownloadTask, previous?: TaskRowText): TaskRowText {
  const next: TaskRowText = {
    name: taskName(task),
    tooltip: taskTooltip(task),
    status: taskStatusText(task),
    statusClass: taskStatusClass(task),
    size: sizeText(task.total_bytes),
  }
  const same =
    previous &&
    previous.name === next.name &&
    previous.tooltip === next.tooltip &&
    previous.status === next.status &&
    previous.statusClass === next.statusClass &&
    previous.size === next.size
  return same ? previous : next
}
