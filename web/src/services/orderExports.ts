// The order list's exports: trade and sub-order picture archives, single pictures and the
// spreadsheet of ticked trades, each queued as a download. The order page calls only this
// interface.
import {
  createOrderExports as createDownloadExports,
  type DialogEntry,
  type DialogResult,
  type ExportContext,
} from '@/services/downloads/orderExports'
import type { TcpSession } from '@/services/orderService'
import type { OrderAccount } from '@/services/orderList/orderAccount'
import type { PictureTile, SubOrderRow, TradeId, TradeRow } from '@/services/orderList/tradeRecord'

/** What an export reads from the page, at the moment it starts. */
export interface OrderExportContext {
  account: OrderAccount
  session: TcpSession
  rows: () => readonly TradeRow[]
  checkedOrders: () => readonly TradeId[]
  /** The page's download folder dialog. */
  showDialog: (argument: { orderList: DialogEntry[]; defaultPath: string }) => Promise<DialogResult>
}

type ExportableTrade = NonNullable<ReturnType<ExportContext['findTrade']>>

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

/** The page's exports, done by the download modules. */
export function createOrderExports(context: OrderExportContext): OrderExports {
  const rowOf = (tid: TradeId) => context.rows().find((row) => String(row.tid) === String(tid))
  const exports = createDownloadExports({
    account: context.account.record ?? {},
    accountKey: context.account.key,
    session: context.session,
    findTrade: (tid) => rowOf(tid) as ExportableTrade | undefined,
    checkedTids: () => [...context.checkedOrders()],
    showDialog: context.showDialog,
  })
  return {
    exportTradeArchive: exports.exportTradeArchive,
    exportCheckedArchives: exports.exportCheckedArchives,
    exportItemArchive: (tid, subOrder) => exports.exportItemArchive(tid, subOrder),
    downloadPicture: (address, index, subOrder, tile) => exports.downloadPicture(address, index, subOrder, tile),
    exportCheckedSheets: exports.exportCheckedSheets,
  }
}
