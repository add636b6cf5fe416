// The trade record as the order service delivers it, and the row the order list keeps for each
// trade of the shown page. Members the page does not read pass through unread.
import type { TradeId } from '@/services/orderService/protocol'

/** A customisation text item; "template" and "design" items are never shown. */
export interface CustomText {
  id: string
  key?: string
  content?: string
}

export interface PictureEntry {
  url: string
}

/** The parsed `customization` text of a sub-order (or of a trade). */
export interface Customisation {
  pic?: PictureEntry[]
  text?: CustomText[]
}

export interface SubOrderRecord {
  oid: TradeId
  pic_path?: string
  title?: string
  sku_properties_name?: string
  outer_sku_id?: string
  price?: number | string
  num?: number
  refund_status?: string
  imgzip?: boolean
  customization?: string
  orderId?: TradeId
  [member: string]: unknown
}

/** The members of a trade record that the page reads, its sub-orders apart. */
export interface TradeFields {
  tid: TradeId
  created?: string
  buyer_nick?: string
  status?: string
  c2btype?: string
  imgzip?: boolean
  imgdownload?: boolean
  kvt_text?: boolean
  exportmemo?: boolean
  seller_memo?: string
  seller_flag?: number
  buyer_message?: string
  receiver_name?: string
  receiver_mobile?: string
  receiver_city?: string
  receiver_district?: string
  receiver_address?: string
  customization?: string
}

export interface TradeRecord extends TradeFields {
  orders?: SubOrderRecord[]
  [member: string]: unknown
}

/** A picture record of "TRADE_IMG_LIST" (`copy` = copies to produce), or {url, copy 1}. */
export interface PictureTile {
  url: string
  copy?: number
  [member: string]: unknown
}

/** The first receiver of a "KVT_ORDER_OAID" reply. */
export interface DecryptedReceiver {
  name?: string
  mobile?: string
  city?: string
  district?: string
  address_detail?: string
  secret_no_expire_time?: string
  [member: string]: unknown
}

export interface SubOrderRow extends SubOrderRecord {
  showVirtualPhoneTip: boolean
  customImages: PictureTile[]
  /** Null when the sub-order has no customisation or it does not parse. */
  customizationData: Customisation | null
}

/** One trade of the shown page: the record plus the page's own members. */
export interface TradeRow extends TradeFields {
  isExpanded: boolean
  isVirtualAddress: boolean
  userInfo: DecryptedReceiver | null
  tempType: boolean
  orders?: SubOrderRow[]
  [member: string]: unknown
}

/** Ids arrive as numbers or texts; a mark or a refresh finds its row either way. */
export function sameTradeId(a: TradeId | undefined, b: TradeId | undefined): boolean {
  return a !== undefined && b !== undefined && a !== null && b !== null && String(a) === String(b)
}
