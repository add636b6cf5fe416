// The order service's command set: one builder per command for the exact request text
// ({command, token, data} without spaces, data members in the order the service expects) and
// one reader for the reply envelope. Pages never write request JSON themselves.
import type { ClientResult } from './tcpClient'

export type TradeId = string | number
/** A filter that is off is the empty text. */
export type Toggle = boolean | ''

/** The envelope every reply carries in its `data` member. */
export interface Envelope<T = unknown> {
  success: boolean
  data?: T
  errorMessage?: string
}

export type CommandReply<T> = { ok: true; data: T } | { ok: false; message: string | undefined }

/** Success exactly when the envelope is there and says so; else the service's text, if any. */
export function readReply<T = Record<string, unknown>>(result: ClientResult<unknown>): CommandReply<T> {
  const envelope = result.data as Envelope<T> | undefined
  if (envelope !== null && typeof envelope === 'object' && envelope.success === true) {
    return { ok: true, data: (envelope.data ?? {}) as T }
  }
  const message = envelope !== null && typeof envelope === 'object' ? envelope.errorMessage : undefined
  return { ok: false, message: typeof message === 'string' ? message : undefined }
}

function withToken(command: string, token: string, data: Record<string, unknown>): string {
  return JSON.stringify({ command, token, data })
}

function withoutToken(command: string, data: Record<string, unknown>): string {
  return JSON.stringify({ command, data })
}

// ---- tokens ------------------------------------------------------------------------------------

export interface IssuedToken {
  expires_in: number | string
  app_key: string
  access_token: string
  refresh_token: string
  token_type: string
}

export function exchangeTokenRequest(userNick: string, code: string): string {
  return withoutToken('EXCHANGE_TOKEN', { user_nick: userNick, code })
}

export function refreshTokenRequest(refreshToken: string, appKey: string): string {
  return withoutToken('REFRESH_TOKEN', { refresh_token: refreshToken, app_key: appKey })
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

export function tradesSoldRequest(token: string, query: TradeQuery): string {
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
  return withToken('GET_TRADES_SOLD_NEW', token, data)
}

export const AUTO_DOWNLOAD_PAGE_SIZE = 50

/** One page of the trades waiting to be sent that carry customisation from the "kvt" tool. */
export function autoDownloadTradesRequest(token: string, pageNo: number): string {
  return withToken('GET_TRADES_SOLD_NEW', token, {
    page_no: pageNo,
    page_size: AUTO_DOWNLOAD_PAGE_SIZE,
    custom_tools: 'kvt',
    download_img: false,
    end_created: '',
    exportmemo: '',
    seller_flag: '',
    start_created: '',
    status: 'WAIT_SELLER_SEND_GOODS',
  })
}

export interface TradePage<Trade = Record<string, unknown>> {
  order_list?: Trade[]
  total_num?: number
  info?: Trade
}

export function orderByTidRequest(token: string, tid: TradeId): string {
  return withToken('GET_ORDER_TID', token, { tid })
}

// ---- one trade -----------------------------------------------------------------------------

export function tradeImagesRequest(token: string, urlList: string[]): string {
  return withToken('TRADE_IMG_LIST', token, { url_list: urlList })
}

export function receiverRequest(token: string, tid: TradeId): string {
  return withToken('KVT_ORDER_OAID', token, { tid })
}

export function sellerFlagRequest(token: string, userNick: string, sellerId: string | number): string {
  return withToken('KVT_GET_SELLER_FLAG', token, { user_nick: userNick, seller_id: sellerId })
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
export function memoUpdateRequest(token: string, update: MemoUpdate): string {
  return withToken('TRADE_MEMO_UPDATE', token, {
    tid: update.tid,
    token,
    user_nick: update.user_nick,
    seller_remarks: update.seller_remarks,
    flag: update.flag,
    memo: update.memo,
    seller_id: update.seller_id,
  })
}

export function packImagesRequest(token: string, tid: TradeId, sellerId: string | number): string {
  return withToken('KVT_ORDER_ZIP', token, { tid, seller_id: sellerId })
}

export function agreeRefundRequest(token: string, tradeId: TradeId): string {
  return withToken('RP_REFUNDS_AGREE', token, { trade_id: tradeId })
}

export function exportSpreadsheetRequest(token: string, tidList: TradeId[]): string {
  return withToken('SELLER_EXPORT_KVT_MEMO', token, { tid_list: tidList })
}

// ---- download marks ------------------------------------------------------------------------

export function markImagesDownloadedRequest(token: string, tid: TradeId): string {
  return withToken('DOWNLOAD_ORDER_PIC', token, { tid })
}

export function markSpreadsheetDownloadedRequest(token: string, tidList: TradeId[]): string {
  return withToken('SELLER_SAVE_EXPORTMEMO', token, { tid_list: tidList })
}
