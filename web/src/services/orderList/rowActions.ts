// What the rows of the order list can do, handed down from the page to its row components.
import type { InjectionKey } from 'vue'
import type { OrderExports } from '@/services/orderExports'
import type { SubOrderRow, TradeId, TradeRow } from './tradeRecord'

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
