// What the rows of the order list can do, handed down from the page to its row components.
import type { InjectionKey } from 'vue'
import type { TradeId } from '@/services/orderService/protocol'
import type { PictureTile, SubOrderRow, TradeRow } from './tradeRecord'

/** The exports of the order list, each queued as a download. */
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

export interface OrderRowActions {
  toggleExpanded(row: TradeRow): void
  toggleVirtualAddress(row: TradeRow): Promise<void>
  copyAddress(row: TradeRow): Promise<void>
  editAddress(): void
  showVirtualTip(row: TradeRow, subOrder: SubOrderRow): void
  hideVirtualTipsSoon(): void
  packTradeImages(tid: TradeId): Promise<void>
  agreeRefund(tid: TradeId): Promise<void>
  openRemarkModal(tid: TradeId): Promise<void>
  exports: OrderExports
  /** Whether a picture has loaded once in this page's life (its tile then shows no mark). */
  isPictureLoaded(url: string): boolean
  pictureLoaded(url: string): void
  pictureFailed(url: string): void
}

export const ORDER_ROW_ACTIONS: InjectionKey<OrderRowActions> = Symbol('orderRowActions')

/** The row check boxes' side of the selection, handed down to the rows. */
export interface OrderSelection {
  isChecked(tid: TradeId): boolean
  setChecked(tid: TradeId, checked: boolean): void
}

export const ORDER_SELECTION: InjectionKey<OrderSelection> = Symbol('orderSelection')
