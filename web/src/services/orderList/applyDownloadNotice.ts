// A download notice of the event bus applied to the shown rows: "img" marks one trade's pictures
// downloaded, "temp" the spreadsheet of a list of trades.
import type { DownloadStatusNotice } from '@/services/eventBus'
import { sameTradeId, type TradeRow } from './tradeRecord'

/** The number of rows the notice changed (trades not on the page change nothing). */
export function applyDownloadNotice(rows: readonly TradeRow[], notice: DownloadStatusNotice): number {
  let changed = 0
  if (notice.type === 'img') {
    const orderId = notice.orderId
    if (Array.isArray(orderId)) return 0
    for (const row of rows) {
      if (sameTradeId(row.tid, orderId)) {
        row.imgdownload = true
        changed++
      }
    }
  } else if (notice.type === 'temp') {
    const ids = Array.isArray(notice.orderId) ? notice.orderId : []
    for (const row of rows) {
      if (ids.some((id) => sameTradeId(row.tid, id))) {
        row.exportmemo = true
        changed++
      }
    }
  }
  return changed
}
