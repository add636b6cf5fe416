// Tells the order service, and then the open order list, that a trade's pictures or some
// trades' spreadsheet were downloaded. The replies are not examined; a mark is never repeated.
import { logger } from '@/services/logger'
import { notifyDownloadStatus, type TradeId } from '@/services/eventBus'
import {
  markImagesDownloadedRequest,
  markSpreadsheetDownloadedRequest,
  orderServiceSession,
  type TcpSession,
} from '@/services/orderService'

interface Account {
  access_token?: unknown
}

/** The root component's connection, used only for these marks. */
const downSession: TcpSession = orderServiceSession('DownTcp')

function tokenOf(account: Account | undefined): string {
  return typeof account?.access_token === 'string' ? account.access_token : ''
}

export async function markImageAsDownloaded(tradeId: TradeId, account: Account | undefined): Promise<void> {
  try {
    await downSession.send(markImagesDownloadedRequest(tokenOf(account), tradeId))
    notifyDownloadStatus(tradeId, 'img')
  } catch (error) {
    logger.error('Failed to mark image as downloaded:', error)
  }
}

export async function markTableAsDownloaded(tradeIds: TradeId[], account: Account | undefined): Promise<void> {
  try {
    await downSession.send(markSpreadsheetDownloadedRequest(tokenOf(account), tradeIds))
    notifyDownloadStatus(tradeIds, 'temp')
  } catch (error) {
    logger.error('Failed to mark table as downloaded:', error)
  }
}
