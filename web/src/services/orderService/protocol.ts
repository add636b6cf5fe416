// The order service's command set: one builder per command, with its data members in the
// order the service expects; the client (`orderClient`) writes the request text. Pages never
// write request JSON themselves.

export type TradeId = string | number
/** A filter that is off is the empty text. */
export type Toggle = boolean | ''

/** One command: its name and data. A signed one carries the account's token, which the client adds. */
export interface OrderCommand {
  command: string
  signed: boolean
  /** The data members; the memo update also names the token among them. */
  data(token: string): Record<string, unknown>
}

function signed(command: string, data: (token: string) => Record<string, unknown>): OrderCommand {
  return { command, signed: true, data }
}

function unsigned(command: string, data: Record<string, unknown>): OrderCommand {
  return { command, signed: false, data: () => data }
}

// ---- tokens ------------------------------------------------------------------------------------

export interface IssuedToken {
  expires_in: number | string
  app_key: string
  access_token: string
  refresh_token: string
  token_type: string
}

/**
 * The tokens a "REFRESH_TOKEN" or "EXCHANGE_TOKEN" success issued, or null when it carries none:
 * such a reply counts as a failure, so that no account is saved or overwritten without tokens.
 */
export function issuedTokenOf(data: { token?: unknown } | undefined): IssuedToken | null {
  const token = data?.token
  if (token === null || typeof token !== 'object') return null
  const accessToken = (token as Partial<IssuedToken>).access_token
  return typeof accessToken === 'string' && accessToken !== '' ? (token as IssuedToken) : null
}

export function exchangeTokenRequest(userNick: string, code: string): OrderCommand {
  return unsigned('EXCHANGE_TOKEN', { user_nick: userNick, code })
}

export function refreshTokenRequest(refreshToken: string, appKey: string): OrderCommand {
  return unsigned('REFRESH_TOKEN', { refresh_token: refreshToken, app_key: appKey })
}

// ---- trades ------------------------------------------------------------------------------------

/** What the order list asks for; members it does not filter by are the empty text. */
export interface TradeQuery {
  page_no: number
  page_size: number
  status: string
  start_created: string
  end_created: string
  num_iid?: number
  download_img: Toggle
  seller_flag: Toggle
  custom_tools: string
  kvt_text?: boolean
  exportmemo: Toggle
}

export function tradesSoldRequest(query: TradeQuery): OrderCommand {
  const data: Record<string, unknown> = {
    page_no: query.page_no,
    page_size: query.page_size,
    status: query.status,
    start_created: query.start_created,
    end_created: query.end_created,
  }
  if (query.num_iid !== undefined) data.num_iid = query.num_iid
  data.download_img = query.download_img
  data.seller_flag = query.seller_flag
  data.custom_tools = query.custom_tools
  if (query.kvt_text !== undefined) data.kvt_text = query.kvt_text
  data.exportmemo = query.exportmemo
  return signed('GET_TRADES_SOLD_NEW', () => data)
}

export const AUTO_DOWNLOAD_PAGE_SIZE = 50

/** One page of the trades waiting to be sent that carry customisation from the "kvt" tool. */
export function autoDownloadTradesRequest(pageNo: number): OrderCommand {
  return signed('GET_TRADES_SOLD_NEW', () => ({
    page_no: pageNo,
    page_size: AUTO_DOWNLOAD_PAGE_SIZE,
    custom_tools: 'kvt',
    download_img: false,
    end_created: '',
    exportmemo: '',
    seller_flag: '',
    start_created: '',
    status: 'WAIT_SELLER_SEND_GOODS',
  }))
}

export interface TradePage<Trade = Record<string, unknown>> {
  order_list?: Trade[]
  total_num?: number
  info?: Trade
}

export function orderByTidRequest(tid: TradeId): OrderCommand {
  return signed('GET_ORDER_TID', () => ({ tid }))
}

// ---- one trade -----------------------------------------------------------------------------

export function tradeImagesRequest(urlList: string[]): OrderCommand {
  return signed('TRADE_IMG_LIST', () => ({ url_list: urlList }))
}

export function receiverRequest(tid: TradeId): OrderCommand {
  return signed('KVT_ORDER_OAID', () => ({ tid }))
}

export function sellerFlagRequest(userNick: string, sellerId: string | number): OrderCommand {
  return signed('KVT_GET_SELLER_FLAG', () => ({ user_nick: userNick, seller_id: sellerId }))
}

export interface MemoUpdate {
  tid: TradeId
  user_nick: string
  seller_remarks: string
  flag: number
  memo: string
  seller_id: string | number
}

/** The access token travels twice: as the request's token and as a data member. */
export function memoUpdateRequest(update: MemoUpdate): OrderCommand {
  return signed('TRADE_MEMO_UPDATE', (token) => ({
    tid: update.tid,
    token,
    user_nick: update.user_nick,
    seller_remarks: update.seller_remarks,
    flag: update.flag,
    memo: update.memo,
    seller_id: update.seller_id,
  }))
}

export function packImagesRequest(tid: TradeId, sellerId: string | number): OrderCommand {
  return signed('KVT_ORDER_ZIP', () => ({ tid, seller_id: sellerId }))
}

export function agreeRefundRequest(tradeId: TradeId): OrderCommand {
  return signed('RP_REFUNDS_AGREE', () => ({ trade_id: tradeId }))
}

export function exportSpreadsheetRequest(tidList: TradeId[]): OrderCommand {
  return signed('SELLER_EXPORT_KVT_MEMO', () => ({ tid_list: tidList }))
}

// ---- download marks ------------------------------------------------------------------------

export function markImagesDownloadedRequest(tid: TradeId): OrderCommand {
  return signed('DOWNLOAD_ORDER_PIC', () => ({ tid }))
}

export function markSpreadsheetDownloadedRequest(tidList: TradeId[]): OrderCommand {
  return signed('SELLER_SAVE_EXPORTMEMO', () => ({ tid_list: tidList }))
}
