// Finishing off every download in the main window: each "download-progress" event is merged
// into the store, and the first Completed event of a task the store holds records it in the
// account's history, marks the trade at the order service and, with the account's switch on,
// unpacks the archive. A last event (Completed, Error, Cancelled) that arrives before its caller
// added the record is kept and applied when the record is added, so a download that ends at
// once is neither lost nor left "pending".
import { logger } from '@/services/logger'
import { accountKeyOf } from '@/services/accountKey'
import { readAutoZipMap, type AutoZipMap } from '@/services/localStore'
import { addDownloadHistory, updateDownloadHistory } from '@/services/files/downloadConfigFile'
import type { TradeId } from '@/services/orderService/protocol'
import { isErrorStatus, type DownloadTable, type DownloadTask, type StatusName } from './downloadTask'
import { markImageAsDownloaded, markTableAsDownloaded } from './markDownloaded'
import { extractAfterDownload } from './zipAfterDownload'

/** An action of the store as Pinia reports it to `$onAction`. */
interface StoreAction {
  name: string
  args: unknown[]
  after(callback: () => void): void
}

/** The download store, with the watch on its actions. */
export interface WatchedDownloadTable extends DownloadTable {
  $onAction(listener: (action: StoreAction) => void): () => void
}

/** What the completion handling tells the seller; the page's root component shows it. */
export interface CompletionNotices {
  /** An archive that was to be unpacked could not be; it stays where it landed. */
  unpackFailed(fileName: string, reason: string): void
}

const SILENT: CompletionNotices = { unpackFailed: () => {} }

export type UnpackOutcome = 'off' | 'unpacked' | 'skipped' | 'failed'

export async function autoExtractDownloadedZip(
  record: DownloadTask,
  key: string,
  switches: AutoZipMap,
  notices: CompletionNotices = SILENT,
): Promise<UnpackOutcome> {
  const name = String(record.final_file_name_actual || record.fileName || '')
  try {
    if (switches[key] !== true) return 'off'
    logger.log('🔄 开始自动解压ZIP文件:', record.fileName)
    const outcome = await extractAfterDownload(record, { deleteZipAfterExtract: true, overwriteFiles: false, createSubdir: true })
    if (outcome.success) {
      logger.log('✅ ZIP文件解压成功:', outcome.extractedTo)
      return 'unpacked'
    }
    if ('skipped' in outcome) {
      logger.log('⚠️ 跳过非ZIP文件:', record.fileName)
      return 'skipped'
    }
    logger.error('❌ ZIP文件解压失败:', outcome.error)
    notices.unpackFailed(name, outcome.error)
  } catch (error) {
    logger.error('❌ 自动解压处理失败:', error)
    notices.unpackFailed(name, error instanceof Error ? error.message : String(error))
  }
  return 'failed'
}

/** Starts the history entry, the marks and the extraction of one completed record. */
function finish(record: DownloadTask, store: DownloadTable, notices: CompletionNotices): void {
  const account = record.userinfo ?? {}
  const key = accountKeyOf(account)
  const switches = readAutoZipMap() ?? {}
  const autoZip = switches[key]
  if (autoZip !== undefined) store.updateTask(record.id, { autoZip })
  const finished = store.getTask(record.id) ?? record
  addDownloadHistory(finished, key).catch((error) => logger.error('添加下载历史失败:', error))
  const fileName = String(finished.fileName ?? '')
  if (fileName.includes('.zip')) {
    void markImageAsDownloaded(finished.orderId as TradeId, account)
    void autoExtractDownloadedZip(finished, key, switches, notices).then((outcome) => {
      // An archive that stayed packed is opened as the archive, and its history says so.
      if (outcome !== 'failed') return
      store.updateTask(record.id, { autoZip: false })
      return updateDownloadHistory(record.id, { autoZip: false }, key)
    })
  }
  const orderIds = finished.orderIds
  if (fileName.includes('.xlsx') && Array.isArray(orderIds) && orderIds.length > 0) {
    void markTableAsDownloaded(orderIds, account)
  }
}

const LAST_STATES: ReadonlySet<string> = new Set<StatusName>(['Completed', 'Cancelled'])

/** Whether no event of the task follows this one. */
function isLast(task: DownloadTask): boolean {
  return isErrorStatus(task.status) || LAST_STATES.has(String(task.status))
}

/**
 * The event's members as changes of the store's record. The record keeps the account object
 * its caller gave: the native task carries only the account's nick and type.
 */
function changesOf(task: DownloadTask, record: DownloadTask | undefined): Partial<DownloadTask> {
  const { userinfo, ...changes } = task
  return record?.userinfo ? changes : { ...changes, userinfo }
}

export interface CompletionHandling {
  /** Handles one "download-progress" payload. */
  handle(task: DownloadTask): void
  /** Ends the watch on the store's additions. */
  stop(): void
}

export function createCompletionHandling(store: WatchedDownloadTable, notices: CompletionNotices = SILENT): CompletionHandling {
  const handled = new Set<string>()
  /** Last events of tasks whose record was not in the store yet, by id. */
  const waitingForRecord = new Map<string, DownloadTask>()

  function merge(task: DownloadTask): boolean {
    return store.updateTask(task.id, changesOf(task, store.getTask(task.id)))
  }

  /** The completion handling of a Completed task, once per task. */
  function completeOnce(task: DownloadTask): void {
    if (task.status !== 'Completed' || handled.has(task.id)) return
    handled.add(task.id)
    const record = store.getTask(task.id)
    if (!record) return
    try {
      finish(record, store, notices)
    } catch (error) {
      logger.error('❌ 下载完成处理失败:', error)
    }
  }

  // The caller adds its record only after the start command answered; a transfer can end
  // before that.
  const stopWatching = store.$onAction(({ name, after }) => {
    if (name !== 'addTask' && name !== 'addTasks') return
    after(() => {
      for (const [id, task] of [...waitingForRecord]) {
        if (!store.getTask(id)) continue
        waitingForRecord.delete(id)
        merge(task)
        completeOnce(task)
      }
    })
  })

  return {
    handle(task) {
      logger.log('📥 收到下载更新事件:', task)
      if (merge(task)) completeOnce(task)
      else if (isLast(task)) waitingForRecord.set(task.id, task)
    },
    stop: stopWatching,
  }
}
