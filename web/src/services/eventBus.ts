// Page-wide notices between services and views of one window.
import { reactive } from 'vue'
import type { TradeId } from '@/services/orderService/protocol'

export interface DownloadStatusNotice {
  orderId: TradeId | TradeId[]
  type: 'img' | 'temp'
  timestamp: number
}

export const eventBus = reactive<{ downloadStatusUpdated: DownloadStatusNotice | null }>({
  downloadStatusUpdated: null,
})

/**
 * Tells the order list a trade's pictures ("img") or some trades' spreadsheet ("temp") were
 * marked downloaded. Always a new object, so watchers fire for a repeated trade too.
 */
export function notifyDownloadStatus(orderId: TradeId | TradeId[], type: 'img' | 'temp'): void {
  eventBus.downloadStatusUpdated = { orderId, type, timestamp: Date.now() }
}
