// Finishing off every download in the main window: each "download-progress" event is merged
// into the store, and the first Completed event of a task the store holds records it in the
// account's history, marks the trade at the order service and, with the account's switch on,
// unpacks the archive. A completion that arrives before its caller added the record is kept
// and handled when the record is added, so a very quick download is not lost.
import { logger } from '@/services/logger'
import { accountKeyOf } from '@/services/accountKey'
import { readAutoZipMap, type AutoZipMap } from '@/services/localStore'
import { addDownloadHistory } from '@/services/files/downloadConfigFile'
import type { TradeId } from '@/services/orderService/protocol'
import type { DownloadTable, DownloadTask } from './downloadTask'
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

export async function autoExtractDownloadedZip(record: DownloadTask, key: string, switches: AutoZipMap): Promise<void> {
  try {
    if (switches[key] !== true) return
    logger.log('🔄 开始自动解压ZIP文件:', record.fileName)
    const outcome = await extractAfterDownload(record, { deleteZipAfterExtract: true, overwriteFiles: false, createSubdir: true })
    if (outcome.success) logger.log('✅ ZIP文件解压成功:', outcome.extractedTo)
    else if ('skipped' in outcome) logger.log('⚠️ 跳过非ZIP文件:', record.fileName)
    else logger.error('❌ ZIP文件解压失败:', outcome.error)
  } catch (error) {
    logger.error('❌ 自动解压处理失败:', error)
  }
}

/** Starts the history entry, the marks and the extraction of one completed record. */
function finish(record: DownloadTask, store: DownloadTable): void {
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
    void autoExtractDownloadedZip(finished, key, switches)
  }
  const orderIds = finished.orderIds
  if (fileName.includes('.xlsx') && Array.isArray(orderIds) && orderIds.length > 0) {
    void markTableAsDownloaded(orderIds, account)
  }
}

export interface CompletionHandling {
  /** Handles one "download-progress" payload. */
  handle(task: DownloadTask): void
  /** Ends the watch on the store's additions. */
  stop(): void
}

export function createCompletionHandling(store: WatchedDownloadTable): CompletionHandling {
  const handled = new Set<string>()
  /** Completed tasks whose record was not in the store yet, by id. */
  const waitingForRecord = new Map<string, DownloadTask>()

  function complete(task: DownloadTask): void {
    const record = store.getTask(task.id)
    if (!record) {
      waitingForRecord.set(task.id, task)
      return
    }
    finish(record, store)
  }

  // The caller adds its record only after the start command answered; a transfer can end
  // before that.
  const stopWatching = store.$onAction(({ name, args, after }) => {
    if (name !== 'addTask') return
    after(() => {
      const id = (args[0] as { id?: unknown }).id
      const task = typeof id === 'string' ? waitingForRecord.get(id) : undefined
      if (!task) return
      waitingForRecord.delete(task.id)
      store.updateTask(task.id, task)
      complete(task)
    })
  })

  return {
    handle(task) {
      logger.log('📥 收到下载更新事件:', task)
      store.updateTask(task.id, task)
      if (task.status !== 'Completed' || handled.has(task.id)) return
      handled.add(task.id)
      complete(task)
    },
    stop: stopWatching,
  }
}
