// The rows follow the download marks of the event bus from the page's mount on.
import { onMounted, onUnmounted, watch, type Ref, type WatchStopHandle } from 'vue'
import { eventBus } from '@/services/eventBus'
import { logger } from '@/services/logger'
import { applyDownloadNotice } from '@/services/orderList/applyDownloadNotice'
import type { TradeRow } from '@/services/orderList/tradeRecord'

export function useDownloadNotices(rows: Ref<TradeRow[]>, onMark: () => void): void {
  let stop: WatchStopHandle | undefined
  onMounted(() => {
    stop = watch(
      () => eventBus.downloadStatusUpdated,
      (notice) => {
        if (!notice) return
        logger.log('📥 收到下载状态更新事件，刷新订单列表')
        applyDownloadNotice(rows.value, notice)
        onMark()
      },
    )
  })
  onUnmounted(() => stop?.())
}
