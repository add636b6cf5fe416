// What a trade row shows and offers, as plain functions of the row (and of the clock where the
// age counts), so the row templates only place the results.
import type { Customisation, CustomText, DecryptedReceiver, TradeRow } from './tradeRecord'

export const STATUS_TEXTS: Readonly<Record<string, string>> = {
  WAIT_BUYER_PAY: '等待买家付款',
  WAIT_SELLER_SEND_GOODS: '等待卖家发货',
  SELLER_CONSIGNED_PART: '卖家部分发货',
  WAIT_BUYER_CONFIRM_GOODS: '等待买家确认收货',
  TRADE_BUYER_SIGNED: '买家已签收（货到付款专用）',
  TRADE_FINISHED: '交易成功',
  TRADE_CLOSED: '交易关闭',
  TRADE_CLOSED_BY_TAOBAO: '交易被淘宝关闭',
  TRADE_NO_CREATE_PAY: '没有创建外部交易（支付宝交易）',
  WAIT_PRE_AUTH_CONFIRM: '余额宝0元购合约中',
  PAY_PENDING: '外卡支付付款确认中',
  ALL_WAIT_PAY: '所有买家未付款的交易',
  ALL_CLOSED: '所有关闭的交易',
  PAID_FORBID_CONSIGN: '该状态代表订单已付款但是处于禁止发货状态',
  FRONT_NOPAID_FINAL_NOPAID: '（定金未付尾款未付），对于这一类状态的订单，卖家ERP中可暂不处理',
  FRONT_PAID_FINAL_NOPAID: '（定金已付尾款未付），对于这一类订单，可以保持HOLD状态，继续等待并且着手准备排期',
  FRONT_PAID_FINAL_PAID: '（定金和尾款都付），对于这一类订单，需要安排发货',
}

export const REFUND_TEXTS: Readonly<Record<string, string>> = {
  WAIT_SELLER_AGREE: '买家已经申请退款，等待卖家同意',
  WAIT_BUYER_RETURN_GOODS: '卖家已经同意退款，等待买家退货',
  WAIT_SELLER_CONFIRM_GOODS: '买家已经退货，等待卖家确认收货',
  SELLER_REFUSE_BUYER: '卖家拒绝退款',
  CLOSED: '退款关闭',
  SUCCESS: '退款成功',
}

/** Flag colours by `seller_flag`, in the order the remark dialog offers them. */
export const FLAG_COLOURS: readonly string[] = ['#9f9f9f', '#FF0020', '#FFF14E', '#00FE52', '#0049E9', '#E700EB']

/** A code missing from the table is shown as the code itself. */
export function statusText(status: string | undefined): string {
  if (!status) return ''
  return STATUS_TEXTS[status] ?? status
}

/** Only a trade waiting to be sent stands out in red. */
export function isUrgentStatus(status: string | undefined): boolean {
  return status === 'WAIT_SELLER_SEND_GOODS'
}

/** Nothing for an empty refund status; an unknown code as itself. */
export function refundText(refundStatus: string | undefined): string {
  if (!refundStatus) return ''
  return REFUND_TEXTS[refundStatus] ?? refundStatus
}

/** The table's colour; grey for a value outside it. */
export function flagColour(flag: number | undefined): string {
  return FLAG_COLOURS[typeof flag === 'number' ? flag : 0] ?? FLAG_COLOURS[0]!
}

// ---- age, packing, refunds -------------------------------------------------------------------

/** How long the service may still be working on a new trade's customisation. */
export const REVIEW_SECONDS = 300

/** `created` as local time, in milliseconds (NaN when it does not read). */
export function createdAt(created: string | undefined): number {
  if (!created) return NaN
  return new Date(created.replace(/-/g, '/')).getTime()
}

export function isOldEnough(row: Pick<TradeRow, 'created'>, now: number = Date.now()): boolean {
  return now > createdAt(row.created) + REVIEW_SECONDS * 1000
}

export function hasPictures(customisation: Customisation | null | undefined): boolean {
  return Array.isArray(customisation?.pic) && customisation.pic.length > 0
}

export function isPackable(row: TradeRow): boolean {
  return (
    row.c2btype === 'kvt' &&
    row.imgzip !== true &&
    (row.orders ?? []).some((order) => hasPictures(order.customizationData))
  )
}

export function isRefundable(row: TradeRow): boolean {
  return (row.status === 'WAIT_SELLER_SEND_GOODS' || row.status === 'PAID_FORBID_CONSIGN') && row.c2btype === 'kvt'
}

export function hasSubOrders(row: TradeRow): boolean {
  return (row.orders ?? []).length > 0
}

// ---- header columns --------------------------------------------------------------------------

export type ToolColumn = { kind: 'export' } | { kind: 'text'; text: string } | { kind: 'none' }

export function toolColumn(row: TradeRow): ToolColumn {
  if (row.c2btype === 'kvt') {
    if (!row.tempType) return { kind: 'text', text: '其他定制工具' }
    return row.imgzip === true ? { kind: 'export' } : { kind: 'none' }
  }
  if (row.c2btype === 'prelvand') return { kind: 'text', text: '沐砚栖纹' }
  return { kind: 'none' }
}

export type PackingColumn = { kind: 'pack' } | { kind: 'packed'; downloaded: boolean } | { kind: 'none' }

/** "打包" waits until the trade is old enough; only "kvt" trades have this column. */
export function packingColumn(row: TradeRow, now: number = Date.now()): PackingColumn {
  if (row.c2btype !== 'kvt') return { kind: 'none' }
  if (row.imgzip === true) return { kind: 'packed', downloaded: row.imgdownload === true }
  if (isPackable(row) && isOldEnough(row, now)) return { kind: 'pack' }
  return { kind: 'none' }
}

export interface SheetState {
  slash: boolean
  downloaded: boolean
}

/** The spreadsheet state of text trades; no "/" where no packing state stands before it. */
export function sheetState(row: TradeRow): SheetState | null {
  if (row.kvt_text !== true) return null
  return { slash: !(row.c2btype === 'kvt' && row.imgzip !== true), downloaded: row.exportmemo === true }
}

/** A "prelvand" trade, once expanded, stays expanded. */
export function nextExpanded(row: Pick<TradeRow, 'c2btype' | 'isExpanded'>): boolean {
  if (row.c2btype === 'prelvand' && row.isExpanded) return true
  return !row.isExpanded
}

// ---- customisation -------------------------------------------------------------------------

export function isHiddenText(item: CustomText): boolean {
  return item.id === 'template' || item.id === 'design'
}

export function visibleTexts(customisation: Customisation | null | undefined): CustomText[] {
  return (customisation?.text ?? []).filter((item) => !isHiddenText(item))
}

/** A customisation that parsed but carries nothing to show. */
export function isEmptyCustomisation(customisation: Customisation | null | undefined): boolean {
  if (!customisation) return false
  return !hasPictures(customisation) && visibleTexts(customisation).length === 0
}

/** "name:value;name:value" → one line per pair, its first ":" shown as "：". */
export function skuLines(skuProperties: string | undefined): string[] {
  if (!skuProperties) return []
  return skuProperties
    .split(';')
    .filter((pair) => pair !== '')
    .map((pair) => pair.replace(':', '：'))
}

// ---- addresses -------------------------------------------------------------------------------

interface AddressParts {
  name?: string
  mobile?: string
  city?: string
  district?: string
  detail?: string
}

function shownAddress(parts: AddressParts): string {
  if (!parts.name) return ''
  const pieces = [
    parts.name,
    parts.mobile ? ` ${parts.mobile}` : '',
    parts.city ? ` ${parts.city}${parts.district ?? ''}${parts.detail ?? ''}` : '',
  ]
  return pieces.filter((piece) => piece !== '').join(' ')
}

function tradeParts(row: TradeRow): AddressParts {
  return {
    name: row.receiver_name,
    mobile: row.receiver_mobile,
    city: row.receiver_city,
    district: row.receiver_district,
    detail: row.receiver_address,
  }
}

function receiverParts(receiver: DecryptedReceiver): AddressParts {
  return {
    name: receiver.name,
    mobile: receiver.mobile,
    city: receiver.city,
    district: receiver.district,
    detail: receiver.address_detail,
  }
}

/** The receiver as the platform masked it. */
export function maskedAddress(row: TradeRow): string {
  return shownAddress(tradeParts(row))
}

export function decryptedAddress(row: TradeRow): string {
  return row.userInfo ? shownAddress(receiverParts(row.userInfo)) : ''
}

function showsDecrypted(row: TradeRow): row is TradeRow & { userInfo: DecryptedReceiver } {
  return row.isVirtualAddress && row.userInfo !== null
}

/** The address the receiver line shows now. */
export function shownReceiverAddress(row: TradeRow): string {
  return showsDecrypted(row) ? decryptedAddress(row) : maskedAddress(row)
}

/** The receiver's name in the header line. */
export function shownReceiverName(row: TradeRow): string {
  return (showsDecrypted(row) ? row.userInfo.name : row.receiver_name) ?? ''
}

/** Name, phone and place joined by single blanks, of the address shown now. */
export function copiedAddress(row: TradeRow): string {
  const parts = showsDecrypted(row) ? receiverParts(row.userInfo) : tradeParts(row)
  const place = `${parts.city ?? ''}${parts.district ?? ''}${parts.detail ?? ''}`
  return [parts.name ?? '', parts.mobile ?? '', place]
    .filter((piece) => piece !== '')
    .join(' ')
    .trim()
}

/** A virtual number carries an extension after "-"; its tip shows only for the decrypted one. */
export function hasVirtualNumber(row: TradeRow): boolean {
  return showsDecrypted(row) && (row.userInfo.mobile ?? '').includes('-')
}
