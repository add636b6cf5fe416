// The actions a row offers on its trade at the order service (memo and flag, refund, packing,
// the decrypted receiver), and the row's own controls that change what it shows.
import { reactive, ref, type Ref } from 'vue'
import { ElMessage, ElMessageBox } from 'element-plus'
import { logger } from '@/services/logger'
import { failureText, type OrderServiceClient } from '@/services/orderService/orderClient'
import {
  agreeRefundRequest,
  memoUpdateRequest,
  orderByTidRequest,
  packImagesRequest,
  receiverRequest,
  sellerFlagRequest,
  type TradeId,
} from '@/services/orderService/protocol'
import type { OrderAccount } from '@/services/orderList/orderAccount'
import { copiedAddress, hasVirtualNumber, nextExpanded } from '@/services/orderList/orderRules'
import { proposedMemo, remarkDataFor, type RemarkData, type SellerSettings } from '@/services/orderList/remarkProposal'
import type { OrderExports, OrderRowActions } from '@/services/orderList/rowActions'
import { sameTradeId, type DecryptedReceiver, type SubOrderRow, type TradeRecord, type TradeRow } from '@/services/orderList/tradeRecord'
import { copyText } from '@/services/clipboard'
import type { WhileBusy } from './useBusyOverlay'

export const TEXTS = {
  addressLoading: '获取地址信息中...',
  addressFailed: '获取虚拟地址失败',
  addressCopied: '地址已复制到剪贴板',
  notYet: '功能开发中！',
  remarkOpenFailed: '打开备注模态框失败',
  remarkSaving: '提交中...',
  remarkFailed: '备注失败',
  refundQuestion: '是否确认同意买家退款?',
  refundCancelled: '已取消退款',
  refundDone: '已允许退款',
  refundFailed: '退款操作失败',
  packing: '图片打包中，请稍后',
  packStarted: '订单正打包中，请稍后刷新页面重新查看',
  packFailed: '图片打包失败',
  packPending: '订单打包中，请稍后刷新页面重新查看',
} as const

/** The saved memo shows once the service has taken it in. */
export const REFRESH_AFTER_MEMO_MS = 500
/** How long a virtual-number tip stays after the pointer left its line or the tip. */
export const TIP_HIDE_DELAY_MS = 300

interface ReceiverReply {
  top_oaid_decrypt_response?: { receiver_list?: { receiver?: DecryptedReceiver[] } }
}

export interface OrderActionDeps {
  client: OrderServiceClient
  account: OrderAccount
  rows: Ref<TradeRow[]>
  whileBusy: WhileBusy
  clearSelection: () => void
  exports: OrderExports
}

export function useOrderActions({ client, account, rows, whileBusy, clearSelection, exports }: OrderActionDeps) {
  const remarkData = ref<RemarkData | null>(null)
  const loadedPictures = reactive(new Set<string>())
  let tipTimer: ReturnType<typeof setTimeout> | undefined

  function rowOf(tid: TradeId): TradeRow | undefined {
    return rows.value.find((row) => sameTradeId(row.tid, tid))
  }

  function toggleExpanded(row: TradeRow): void {
    row.isExpanded = nextExpanded(row)
    clearSelection()
  }

  async function toggleVirtualAddress(row: TradeRow): Promise<void> {
    if (row.isVirtualAddress) {
      row.isVirtualAddress = false
      clearSelection()
      return
    }
    await whileBusy(TEXTS.addressLoading, async () => {
      const outcome = await client.call<ReceiverReply>(receiverRequest(row.tid))
      const receiver = outcome.kind === 'ok' ? outcome.data.top_oaid_decrypt_response?.receiver_list?.receiver?.[0] : undefined
      if (!receiver) {
        if (outcome.kind === 'failed') logger.error('Failed to get virtual address:', outcome.error)
        ElMessage.error(TEXTS.addressFailed)
        return
      }
      row.userInfo = receiver
      row.isVirtualAddress = true
      clearSelection()
    })
  }

  async function copyAddress(row: TradeRow): Promise<void> {
    await copyText(copiedAddress(row))
    ElMessage.success(TEXTS.addressCopied)
  }

  function editAddress(): void {
    ElMessage.warning(TEXTS.notYet)
  }

  function showVirtualTip(row: TradeRow, subOrder: SubOrderRow): void {
    clearTimeout(tipTimer)
    if (!hasVirtualNumber(row) || subOrder.showVirtualPhoneTip) return
    subOrder.showVirtualPhoneTip = true
    clearSelection()
  }

  // Moving from the line onto the tip keeps it: the pending hiding is dropped on entering.
  function hideVirtualTipsSoon(): void {
    clearTimeout(tipTimer)
    tipTimer = setTimeout(() => {
      let hidden = false
      for (const row of rows.value) {
        for (const order of row.orders ?? []) {
          if (order.showVirtualPhoneTip) {
            order.showVirtualPhoneTip = false
            hidden = true
          }
        }
      }
      if (hidden) clearSelection()
    }, TIP_HIDE_DELAY_MS)
  }

  async function refreshTrade(tid: TradeId): Promise<void> {
    const outcome = await client.call<{ info?: TradeRecord }>(orderByTidRequest(tid))
    const info = outcome.kind === 'ok' ? outcome.data.info : undefined
    if (!info) {
      logger.error('Failed to refresh order info:', outcome.kind === 'failed' ? outcome.error : (outcome.kind === 'refused' ? (outcome.message ?? '') : 'no info'))
      return
    }
    const row = rowOf(tid)
    if (!row) return
    row.imgdownload = info.imgdownload
    row.seller_memo = info.seller_memo
    row.seller_flag = info.seller_flag
    row.imgzip = info.imgzip
    clearSelection()
  }

  async function sellerSettings(): Promise<SellerSettings> {
    const outcome = await client.call<SellerSettings>(sellerFlagRequest(account.nick, account.sellerId))
    if (outcome.kind === 'ok') return outcome.data
    logger.error('Failed to fetch remark info:', outcome.kind === 'failed' ? outcome.error : (outcome.message ?? ''))
    return {}
  }

  async function openRemarkModal(tid: TradeId): Promise<void> {
    try {
      const settings = await sellerSettings()
      const row = rowOf(tid)
      if (!row) return
      const proposal = proposedMemo(row, settings)
      if ('unreadable' in proposal) logger.error('Failed to parse customization for remark:', tid)
      remarkData.value = remarkDataFor(row, settings, account, proposal.memo)
    } catch (error) {
      logger.error('打开备注模态框失败:', error)
      ElMessage.error(TEXTS.remarkOpenFailed)
    }
  }

  function closeRemarkModal(): void {
    remarkData.value = null
  }

  async function saveRemark(data: RemarkData): Promise<void> {
    await whileBusy(TEXTS.remarkSaving, async () => {
      data.seller_id = account.sellerId
      const outcome = await client.call(memoUpdateRequest({
          tid: data.tid,
          user_nick: data.user_nick,
          seller_remarks: data.seller_remarks,
          flag: data.flag,
          memo: data.memo,
          seller_id: data.seller_id,
        }),
      )
      if (outcome.kind === 'ok') {
        ElMessage.success(`单号：${data.tid} 备注成功`)
        setTimeout(() => void refreshTrade(data.tid), REFRESH_AFTER_MEMO_MS)
        return
      }
      if (outcome.kind === 'failed') logger.error('Failed to save remark:', outcome.error)
      ElMessage.error(failureText(outcome, TEXTS.remarkFailed))
      // The dialog comes back with what was typed, so that the seller can send it again.
      remarkData.value = { ...data }
    })
  }

  async function agreeRefund(tid: TradeId): Promise<void> {
    try {
      await ElMessageBox.confirm(TEXTS.refundQuestion, '提示', {
        confirmButtonText: '确定',
        cancelButtonText: '取消',
        type: 'warning',
      })
    } catch {
      ElMessage.info(TEXTS.refundCancelled)
      return
    }
    const outcome = await client.call(agreeRefundRequest(tid))
    if (outcome.kind === 'ok') {
      ElMessage.success(TEXTS.refundDone)
      return
    }
    if (outcome.kind === 'failed') logger.error('Failed to process refund:', outcome.error)
    ElMessage.error(failureText(outcome, TEXTS.refundFailed))
  }

  async function packTradeImages(tid: TradeId): Promise<void> {
    await whileBusy(TEXTS.packing, async () => {
      const outcome = await client.call(packImagesRequest(tid, account.sellerId))
      if (outcome.kind === 'ok') {
        ElMessage.success(TEXTS.packStarted)
        await refreshTrade(tid)
      } else if (outcome.kind === 'refused') {
        ElMessage.error(failureText(outcome, TEXTS.packFailed))
      } else {
        // The service may still be packing when the read time ran out.
        logger.error('Failed to pack images:', outcome.error)
        ElMessage.warning(TEXTS.packPending)
      }
    })
  }

  const rowActions: OrderRowActions = {
    toggleExpanded,
    toggleVirtualAddress,
    copyAddress,
    editAddress,
    showVirtualTip,
    hideVirtualTipsSoon,
    packTradeImages,
    agreeRefund,
    openRemarkModal,
    exports,
    isPictureLoaded: (url) => loadedPictures.has(url),
    pictureLoaded: (url) => {
      loadedPictures.add(url)
    },
    pictureFailed: (url) => logger.error('Failed to load image:', url),
  }

  return { rowActions, remarkData, closeRemarkModal, saveRemark, refreshTrade, openRemarkModal }
}
