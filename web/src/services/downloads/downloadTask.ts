// A download task as the page knows it: the native task of the "download-progress" events and
// of `get_download_tasks`, merged in the download store with what the page gave it when it
// queued the download (trade, account, file name); a history entry of download_config.json is
// the same record once finished.
import type { TradeId } from '@/services/orderService/protocol'

/** The names of a task's states; "Error" is the name of an error task's state. */
export type StatusName = 'Pending' | 'Downloading' | 'Paused' | 'Completed' | 'Error' | 'Cancelled'

/**
 * A task's state: a name or {"Error": message} as the native side writes it, or one of the
 * store's own: 'pending' for a record the native side has not reported on yet, 'completed' for
 * one whose progress reached 100 without a state.
 */
export type TaskStatus = StatusName | 'pending' | 'completed' | { Error: string }

/** The shop account a task was queued for (a history entry keeps only nick and type). */
export interface TaskOwner {
  nick?: string
  type?: string
  [member: string]: unknown
}

export interface DownloadTask {
  id: string
  status?: TaskStatus | null
  progress?: number | null
  speed?: number | null
  total_bytes?: number | null
  downloaded_bytes?: number | null
  url?: string
  file_path?: string | null
  file_name?: string | null
  final_file_name_actual?: string | null
  start_time?: string | null
  end_time?: string | null
  error_message?: string | null
  supports_resume?: boolean
  content_type?: string | null
  userinfo?: TaskOwner | null
  /** The page's own members, given when it queued the download. */
  orderId?: TradeId
  orderIds?: TradeId[]
  fileName?: string
  savePath?: string
  /** Whether the finished archive was unpacked where it landed (the account's switch). */
  autoZip?: boolean | null
  startTime?: number
  lastUpdate?: number
  endTime?: number
  [member: string]: unknown
}

export function isErrorStatus(status: unknown): status is { Error: string } {
  return status !== null && typeof status === 'object' && 'Error' in status
}

/** The state's name: the plain name, "Error" for an error task, "" for none. */
export function statusName(status: TaskStatus | null | undefined): Exclude<TaskStatus, object> | '' {
  if (typeof status === 'string') return status
  return isErrorStatus(status) ? 'Error' : ''
}

/** An error task's message; undefined for any other state. */
export function errorMessage(status: TaskStatus | null | undefined): string | undefined {
  return status && typeof status === 'object' ? String(status.Error) : undefined
}

/** The download store as the download services use it; whoever starts a service hands it over. */
export interface DownloadTable {
  readonly tasks: ReadonlyMap<string, DownloadTask>
  readonly downloadList: readonly DownloadTask[]
  getTask(id: string): DownloadTask | undefined
  addTask(task: Partial<DownloadTask>): string | boolean
  updateTask(id: string, changes: Partial<DownloadTask>): boolean
}
