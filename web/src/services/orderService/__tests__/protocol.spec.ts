import { describe, expect, it } from 'vitest'
import type { ClientResult } from '../tcpClient'
import {
  agreeRefundRequest,
  autoDownloadTradesRequest,
  exchangeTokenRequest,
  exportSpreadsheetRequest,
  markImagesDownloadedRequest,
  markSpreadsheetDownloadedRequest,
  memoUpdateRequest,
  orderByTidRequest,
  packImagesRequest,
  readReply,
  receiverRequest,
  refreshTokenRequest,
  sellerFlagRequest,
  tradeImagesRequest,
  tradesSoldRequest,
  type TradeQuery,
} from '../protocol'

const T = 'AT-1'

const query: TradeQuery = {
  page_no: 2,
  page_size: 30,
  status: 'WAIT_SELLER_SEND_GOODS',
  start_created: '2026-12-01',
  end_created: '2026-12-16',
  download_img: false,
  seller_flag: '',
  custom_tools: 'kvt',
  exportmemo: true,
}

describe('request texts', () => {
  it.each([
    ['EXCHANGE_TOKEN', exchangeTokenRequest('店铺:客服', 'C0DE'), '{"command":"EXCHANGE_TOKEN","data":{"user_nick":"店铺:客服","code":"C0DE"}}'],
    ['REFRESH_TOKEN', refreshTokenRequest('RT-1', 'K1'), '{"command":"REFRESH_TOKEN","data":{"refresh_token":"RT-1","app_key":"K1"}}'],
    [
      'GET_TRADES_SOLD_NEW without type filter or item',
      tradesSoldRequest(T, query),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","download_img":false,"seller_flag":"","custom_tools":"kvt","exportmemo":true}}',
    ],
    [
      'GET_TRADES_SOLD_NEW by item with the text filter',
      tradesSoldRequest(T, { ...query, exportmemo: '', num_iid: 123, kvt_text: true }),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","num_iid":123,"download_img":false,"seller_flag":"","custom_tools":"kvt","kvt_text":true,"exportmemo":""}}',
    ],
    [
      'GET_TRADES_SOLD_NEW by an item that is no number',
      tradesSoldRequest(T, { ...query, num_iid: Number('abc'), kvt_text: false }),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","num_iid":null,"download_img":false,"seller_flag":"","custom_tools":"kvt","kvt_text":false,"exportmemo":true}}',
    ],
    [
      'GET_TRADES_SOLD_NEW of the automatic downloads',
      autoDownloadTradesRequest(T, 3),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":3,"page_size":50,"custom_tools":"kvt","download_img":false,"end_created":"","exportmemo":"","seller_flag":"","start_created":"","status":"WAIT_SELLER_SEND_GOODS"}}',
    ],
    ['GET_ORDER_TID', orderByTidRequest(T, '4001'), '{"command":"GET_ORDER_TID","token":"AT-1","data":{"tid":"4001"}}'],
    ['TRADE_IMG_LIST', tradeImagesRequest(T, ['a.png', 'b.png']), '{"command":"TRADE_IMG_LIST","token":"AT-1","data":{"url_list":["a.png","b.png"]}}'],
    ['KVT_ORDER_OAID', receiverRequest(T, 4001), '{"command":"KVT_ORDER_OAID","token":"AT-1","data":{"tid":4001}}'],
    ['KVT_GET_SELLER_FLAG', sellerFlagRequest(T, '店铺', '88'), '{"command":"KVT_GET_SELLER_FLAG","token":"AT-1","data":{"user_nick":"店铺","seller_id":"88"}}'],
    [
      'TRADE_MEMO_UPDATE',
      memoUpdateRequest(T, { tid: 4001, user_nick: '店铺', seller_remarks: '加急', flag: 2, memo: '"引号"', seller_id: '88' }),
      '{"command":"TRADE_MEMO_UPDATE","token":"AT-1","data":{"tid":4001,"token":"AT-1","user_nick":"店铺","seller_remarks":"加急","flag":2,"memo":"\\"引号\\"","seller_id":"88"}}',
    ],
    ['KVT_ORDER_ZIP', packImagesRequest(T, 4001, '88'), '{"command":"KVT_ORDER_ZIP","token":"AT-1","data":{"tid":4001,"seller_id":"88"}}'],
    ['RP_REFUNDS_AGREE', agreeRefundRequest(T, 4001), '{"command":"RP_REFUNDS_AGREE","token":"AT-1","data":{"trade_id":4001}}'],
    ['SELLER_EXPORT_KVT_MEMO', exportSpreadsheetRequest(T, [1, '2']), '{"command":"SELLER_EXPORT_KVT_MEMO","token":"AT-1","data":{"tid_list":[1,"2"]}}'],
    ['DOWNLOAD_ORDER_PIC', markImagesDownloadedRequest(T, 4001), '{"command":"DOWNLOAD_ORDER_PIC","token":"AT-1","data":{"tid":4001}}'],
    ['SELLER_SAVE_EXPORTMEMO', markSpreadsheetDownloadedRequest(T, [4001]), '{"command":"SELLER_SAVE_EXPORTMEMO","token":"AT-1","data":{"tid_list":[4001]}}'],
  ])('%s', (_command, text, expected) => {
    expect(text).toBe(expected)
  })
})

function result(data: unknown, present = true): ClientResult {
  const base: ClientResult = { success: true, error: null, rawData: null, bytesReceived: 0 }
  return present ? { ...base, data } : base
}

describe('readReply', () => {
  it.each([
    ['success', result({ success: true, data: { total_num: 1 } }), { ok: true, data: { total_num: 1 } }],
    ['success without data', result({ success: true }), { ok: true, data: {} }],
    ['a refusal', result({ success: false, errorMessage: 'token无效' }), { ok: false, message: 'token无效' }],
    ['a success that is not true', result({ success: 'yes', data: {} }), { ok: false, message: undefined }],
    ['no envelope', result(undefined, false), { ok: false, message: undefined }],
    ['an envelope that is no object', result('text'), { ok: false, message: undefined }],
  ])('%s', (_what, given, expected) => {
    expect(readReply(given)).toEqual(expected)
  })
})
