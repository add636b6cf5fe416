// Tells the order service, and then the open order list, that a trade's pictures or some
// trades' spreadsheet were downloaded. Marks are background work: they leave in the order the
// downloads completed, between the seller's own requests. The replies are not examined; a mark
// is never repeated.
import { logger } from '@/services/logger'
import { notifyDownloadStatus } from '@/services/eventBus'
import { OrderServiceClient } from '@/services/orderService/orderClient'
import { markImagesDownloadedRequest, markSpreadsheetDownloadedRequest, type TradeId } from '@/services/orderService/protocol'
import { orderServiceSession } from '@/services/orderService/tcpSession'
import type { TaskOwner } from './downloadTask'

/** The root component's connection, used only for these marks. */
const downSession = orderServiceSession('DownTcp')

// Per trade whose pictures' mark was sent: 'waiting' until it is answered, then when. A pass
// whose pages were read before that still lists the trade as not downloaded.
const imageMarks = new Map<string, 'waiting' | number>()
const KEPT_MS = 3_600_000

/** The client of the account the download was queued for. */
function clientOf(account: TaskOwner | null | undefined): OrderServiceClient {
  return new OrderServiceClient(downSession, typeof account?.access_token === 'string' ? account.access_token : '')
}

/** Whether the trade's pictures' mark is still waiting, or was answered at `since` or later. */
export function isImageMarkedSince(tradeId: TradeId, since: number): boolean {
  const mark = imageMarks.get(String(tradeId))
  return mark === 'waiting' || (mark !== undefined && mark >= since)
}

/** Forgets the answered marks no pass can still need. */
function forgetOldMarks(now: number): void {
  for (const [tid, mark] of imageMarks) if (mark !== 'waiting' && now - mark > KEPT_MS) imageMarks.delete(tid)
}

export async function markImageAsDownloaded(tradeId: TradeId, account: TaskOwner | null | undefined): Promise<void> {
  const tid = String(tradeId)
  forgetOldMarks(Date.now())
  imageMarks.set(tid, 'waiting')
  const reply = await clientOf(account).call(markImagesDownloadedRequest(tradeId), 'marks')
  if (reply.kind === 'failed' && reply.noConnection) {
    // Not marked: the next pass may queue the trade again.
    imageMarks.delete(tid)
    logger.error('Failed to mark image as downloaded:', reply.error)
    return
  }
  imageMarks.set(tid, Date.now())
  notifyDownloadStatus(tradeId, 'img')
}

export async function markTableAsDownloaded(tradeIds: TradeId[], account: TaskOwner | null | undefined): Promise<void> {
  const reply = await clientOf(account).call(markSpreadsheetDownloadedRequest(tradeIds), 'marks')
  if (reply.kind === 'failed' && reply.noConnection) {
    logger.error('Failed to mark table as downloaded:', reply.error)
    return
  }
  notifyDownloadStatus(tradeIds, 'temp')
}
