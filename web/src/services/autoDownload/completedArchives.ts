// Trades of an automatic pass whose archive was already downloaded: their mark is sent again
// instead of a second download landing beside the first.
import { accountKeyOf } from '@/services/accountKey'
import { getDownloadHistory } from '@/services/files/downloadConfigFile'
import { markImageAsDownloaded } from '@/services/downloads/markDownloaded'
import type { TaskOwner } from '@/services/downloads/downloadTask'
import type { TradeId } from '@/services/orderService/protocol'
import { logger } from '@/services/logger'
import { tradesWithCompletedArchive } from './autoDownloadRules'

export interface CompletedArchives {
  /** True when the trade's archive is in the history; its mark has then been sent. */
  markIfCompleted(tid: TradeId): boolean
}

/** Reads the account's history once for one pass. */
export async function completedArchivesOf(account: TaskOwner): Promise<CompletedArchives> {
  const history = await getDownloadHistory(accountKeyOf(account))
  const completed = tradesWithCompletedArchive(history.success ? history.data : [])
  return {
    markIfCompleted(tid) {
      if (!completed.has(String(tid))) return false
      logger.log(`订单 ${tid} 的图片包已下载完成，重新发送下载标记`)
      void markImageAsDownloaded(tid, account)
      return true
    },
  }
}
