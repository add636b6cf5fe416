// Tells the order service, and then the open order list, that a trade's pictures or some
// trades' spreadsheet were downloaded. The replies are not examined; a mark is never repeated.
import { logger } from '@/services/logger'
import { notifyDownloadStatus } from '@/services/eventBus'
import { OrderServiceClient } from '@/services/orderService/orderClient'
import { markImagesDownloadedRequest, markSpreadsheetDownloadedRequest, type TradeId } from '@/services/orderService/protocol'
import { orderServiceSession } from '@/services/orderService/tcpSession'
import type { TaskOwner } from './downloadTask'

/** The root component's connection, used only for these marks. */
const downSession = orderServiceSession('DownTcp')

/** The client of the account the download was queued for. */
function clientOf(account: TaskOwner | null | undefined): OrderServiceClient {
  return new OrderServiceClient(downSession, typeof account?.access_token === 'string' ? account.access_token : '')
}

export async function markImageAsDownloaded(tradeId: TradeId, account: TaskOwner | null | undefined): Promise<void> {
  try {
    await clientOf(account).call(markImagesDownloadedRequest(tradeId))
    notifyDownloadStatus(tradeId, 'img')
  } catch (error) {
    logger.error('Failed to mark image as downloaded:', error)
  }
}

export async function markTableAsDownloaded(tradeIds: TradeId[], account: TaskOwner | null | undefined): Promise<void> {
  try {
    await clientOf(account).call(markSpreadsheetDownloadedRequest(tradeIds))
    notifyDownloadStatus(tradeIds, 'temp')
  } catch (error) {
    logger.error('Failed to mark table as downloaded:', error)
  }
}
