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

/** The trades whose pictures' mark is queued but not yet answered. */
const imageMarksWaiting = new Set<string>()

/** The client of the account the download was queued for. */
function clientOf(account: TaskOwner | null | undefined): OrderServiceClient {
  return new OrderServiceClient(downSession, typeof account?.access_token === 'string' ? account.access_token : '')
}

/** Whether the trade's pictures were downloaded and their mark has yet to reach the service. */
export function isImageMarkWaiting(tradeId: TradeId): boolean {
  return imageMarksWaiting.has(String(tradeId))
}

export async function markImageAsDownloaded(tradeId: TradeId, account: TaskOwner | null | undefined): Promise<void> {
  imageMarksWaiting.add(String(tradeId))
  try {
    const reply = await clientOf(account).call(markImagesDownloadedRequest(tradeId), 'marks')
    if (reply.kind === 'failed' && reply.noConnection) {
      logger.error('Failed to mark image as downloaded:', reply.error)
      return
    }
    notifyDownloadStatus(tradeId, 'img')
  } finally {
    imageMarksWaiting.delete(String(tradeId))
  }
}

export async function markTableAsDownloaded(tradeIds: TradeId[], account: TaskOwner | null | undefined): Promise<void> {
  const reply = await clientOf(account).call(markSpreadsheetDownloadedRequest(tradeIds), 'marks')
  if (reply.kind === 'failed' && reply.noConnection) {
    logger.error('Failed to mark table as downloaded:', reply.error)
    return
  }
  notifyDownloadStatus(tradeIds, 'temp')
}
