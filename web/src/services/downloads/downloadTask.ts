// The native side's download task as it reaches the page in "download-progress" events.

export type DownloadStatus = 'Pending' | 'Downloading' | 'Paused' | 'Completed' | 'Cancelled' | { Error: string }

export interface DownloadTask {
  id: string
  url: string
  file_path: string
  file_name: string
  total_bytes: number
  final_file_name_actual: string
  downloaded_bytes: number
  speed: number
  progress: number
  status: DownloadStatus
  start_time: string | null
  end_time: string | null
  error_message: string | null
  supports_resume: boolean
  content_type: string | null
  userinfo: Record<string, unknown>
  [member: string]: unknown
}

export function isErrorStatus(status: unknown): status is { Error: string } {
  return status !== null && typeof status === 'object' && 'Error' in status
}
