// The order list's exports: trade and sub-order picture archives, single pictures and the
// spreadsheet of ticked trades, each queued as a download. The order page calls only this
// interface; until the downloads are wired in, every export tells the user it is not there yet.
import { ElMessage } from 'element-plus'
import type { TcpSession } from '@/services/orderService'
import type { OrderAccount } from '@/services/orderList/orderAccount'
import type { PictureTile, SubOrderRow, TradeId, TradeRow } from '@/services/orderList/tradeRecord'

/** What an export reads from the page, at the moment it starts. */
export interface OrderExportContext {
  account: OrderAccount
  session: TcpSession
  rows: () => readonly TradeRow[]
  checkedOrders: () => readonly TradeId[]
}

export interface OrderExports {
  /** " 导出图片 " of a row: the trade's picture archive. */
  exportTradeArchive(tid: TradeId): Promise<void>
  /** "导出勾选图片": the archives of the ticked "kvt" trades that are packed. */
  exportCheckedArchives(): Promise<void>
  /** " 导出图片 " under a sub-order's tiles ("prelvand" trades): that sub-order's archive. */
  exportItemArchive(tid: TradeId, subOrder: SubOrderRow): Promise<void>
  /** " 下载 " on a tile: one picture (`index` counted from 0). */
  downloadPicture(address: string, index: number, subOrder: SubOrderRow, tile: PictureTile): Promise<void>
  /** "导出勾选表格": the spreadsheet of the ticked trades. */
  exportCheckedSheets(): Promise<void>
}

export const NOT_YET_TEXT = '功能开发中！'

async function notYet(): Promise<void> {
  ElMessage.warning(NOT_YET_TEXT)
}

export function createOrderExports(context: OrderExportContext): OrderExports {
  void context
  return {
    exportTradeArchive: notYet,
    exportCheckedArchives: notYet,
    exportItemArchive: notYet,
    downloadPicture: notYet,
    exportCheckedSheets: notYet,
  }
}
