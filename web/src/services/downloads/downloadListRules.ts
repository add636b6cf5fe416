// What the download page shows of a task: its state, text and badge colours, the
// tab it belongs to, and byte counts as size texts.
import { statusName, type DownloadTask, type StatusName } from './downloadTask'

interface StatusLook {
  text: string
  background: string
  color: string
}

const LOOKS: Record<StatusName, StatusLook> = {
  Pending: { text: '等待中', background: '#f2f6fc', color: '#409eff' },
  Downloading: { text: '下载中', background: '#ecf5ff', color: '#409eff' },
  Paused: { text: '已暂停', background: '#fdf6ec', color: '#e6a23c' },
  Completed: { text: '已完成', background: '#f0f9eb', color: '#67c23a' },
  Error: { text: '下载失败', background: '#fef0f0', color: '#f56c6c' },
  Cancelled: { text: '已取消', background: '#f2f6fc', color: '#909399' },
}

/** The badge of a state; any other value is shown unchanged, without colour. */
export function statusLook(state: string): StatusLook {
  return LOOKS[state as StatusName] ?? { text: state, background: '', color: '' }
}

const RUNNING: ReadonlySet<string> = new Set<StatusName>(['Pending', 'Downloading', 'Paused'])
const FINISHED: ReadonlySet<string> = new Set<StatusName>(['Completed', 'Error', 'Cancelled'])

export function isRunning(task: Pick<DownloadTask, 'status'>): boolean {
  return RUNNING.has(statusName(task.status))
}

export function isFinished(task: Pick<DownloadTask, 'status'>): boolean {
  return FINISHED.has(statusName(task.status))
}

const UNITS = ['B', 'KB', 'MB', 'GB']

/** "1.5 KB" for 1536; "0 B" for 0 or nothing. Counts of 1024 GB and more stay in GB. */
export function sizeText(bytes: unknown): string {
  const count = typeof bytes === 'number' && bytes > 0 ? bytes : 0
  if (count === 0) return '0 B'
  const unit = Math.min(Math.floor(Math.log(count) / Math.log(1024)), UNITS.length - 1)
  const value = Math.round((count / 1024 ** unit) * 100) / 100
  return `${value} ${UNITS[unit]}`
}

/** Whether the finished record was unpacked where it landed. */
export function wasUnpacked(task: Pick<DownloadTask, 'autoZip' | 'file_path'>): boolean {
  return task.autoZip === true && String(task.file_path ?? '').toLowerCase().endsWith('.zip')
}

export function finishedAtText(lastUpdate: unknown): string {
  return typeof lastUpdate === 'number' && lastUpdate ? new Date(lastUpdate).toLocaleString() : '-'
}

/** The progress bar's look: failed for an error, successful once completed. */
export function progressState(task: Pick<DownloadTask, 'status'>): '' | 'exception' | 'success' {
  const state = statusName(task.status)
  if (state === 'Error') return 'exception'
  if (state === 'Completed') return 'success'
  return ''
}

/** The bar shows the whole part of the progress. */
export function wholeProgress(task: Pick<DownloadTask, 'progress'>): number {
  return Math.trunc(Number(task.progress) || 0)
}

export function badgeStyle(task: Pick<DownloadTask, 'status'>): { background: string; color: string } {
  const look = statusLook(statusName(task.status))
  return { background: look.background, color: look.color }
}
