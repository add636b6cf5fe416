import { describe, expect, it } from 'vitest'
import type { ClientResult } from '../tcpClient'
import { readReply, requestText } from '../orderClient'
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
    ['EXCHANGE_TOKEN', requestText(exchangeTokenRequest('店铺:客服', 'C0DE'), T), '{"command":"EXCHANGE_TOKEN","data":{"user_nick":"店铺:客服","code":"C0DE"}}'],
    ['REFRESH_TOKEN', requestText(refreshTokenRequest('RT-1', 'K1'), T), '{"command":"REFRESH_TOKEN","data":{"refresh_token":"RT-1","app_key":"K1"}}'],
    [
      'GET_TRADES_SOLD_NEW without type filter or item',
      requestText(tradesSoldRequest(query), T),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","download_img":false,"seller_flag":"","custom_tools":"kvt","exportmemo":true}}',
    ],
    [
      'GET_TRADES_SOLD_NEW by item with the text filter',
      requestText(tradesSoldRequest({ ...query, exportmemo: '', num_iid: 123, kvt_text: true }), T),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","num_iid":123,"download_img":false,"seller_flag":"","custom_tools":"kvt","kvt_text":true,"exportmemo":""}}',
    ],
    [
      'GET_TRADES_SOLD_NEW by an item that is no number',
      requestText(tradesSoldRequest({ ...query, num_iid: Number('abc'), kvt_text: false }), T),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":2,"page_size":30,"status":"WAIT_SELLER_SEND_GOODS","start_created":"2026-12-01","end_created":"2026-12-16","num_iid":null,"download_img":false,"seller_flag":"","custom_tools":"kvt","kvt_text":false,"exportmemo":true}}',
    ],
    [
      'GET_TRADES_SOLD_NEW of the automatic downloads',
      requestText(autoDownloadTradesRequest(3), T),
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT-1","data":{"page_no":3,"page_size":50,"custom_tools":"kvt","download_img":false,"end_created":"","exportmemo":"","seller_flag":"","start_created":"","status":"WAIT_SELLER_SEND_GOODS"}}',
    ],
    ['GET_ORDER_TID', requestText(orderByTidRequest('4001'), T), '{"command":"GET_ORDER_TID","token":"AT-1","data":{"tid":"4001"}}'],
    ['TRADE_IMG_LIST', requestText(tradeImagesRequest(['a.png', 'b.png']), T), '{"command":"TRADE_IMG_LIST","token":"AT-1","data":{"url_list":["a.png","b.png"]}}'],
    ['KVT_ORDER_OAID', requestText(receiverRequest(4001), T), '{"command":"KVT_ORDER_OAID","token":"AT-1","data":{"tid":4001}}'],
    ['KVT_GET_SELLER_FLAG', requestText(sellerFlagRequest('店铺', '88'), T), '{"command":"KVT_GET_SELLER_FLAG","token":"AT-1","data":{"user_nick":"店铺","seller_id":"88"}}'],
    [
      'TRADE_MEMO_UPDATE',
      requestText(memoUpdateRequest({ tid: 4001, user_nick: '店铺', seller_remarks: '加急', flag: 2, memo: '"引号"', seller_id: '88' }), T),
      '{"command":"TRADE_MEMO_UPDATE","token":"AT-1","data":{"tid":4001,"token":"AT-1","user_nick":"店铺","seller_remarks":"加急","flag":2,"memo":"\\"引号\\"","seller_id":"88"}}',
    ],
    ['KVT_ORDER_ZIP', requestText(packImagesRequest(4001, '88'), T), '{"command":"KVT_ORDER_ZIP","token":"AT-1","data":{"tid":4001,"seller_id":"88"}}'],
    ['RP_REFUNDS_AGREE', requestText(agreeRefundRequest(4001), T), '{"command":"RP_REFUNDS_AGREE","token":"AT-1","data":{"trade_id":4001}}'],
    ['SELLER_EXPORT_KVT_MEMO', requestText(exportSpreadsheetRequest([1, '2']), T), '{"command":"SELLER_EXPORT_KVT_MEMO","token":"AT-1","data":{"tid_list":[1,"2"]}}'],
    ['DOWNLOAD_ORDER_PIC', requestText(markImagesDownloadedRequest(4001), T), '{"command":"DOWNLOAD_ORDER_PIC","token":"AT-1","data":{"tid":4001}}'],
    ['SELLER_SAVE_EXPORTMEMO', requestText(markSpreadsheetDownloadedRequest([4001]), T), '{"command":"SELLER_SAVE_EXPORTMEMO","token":"AT-1","data":{"tid_list":[4001]}}'],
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
    ['success', result({ success: true, data: { total_num: 1 } }), { kind: 'ok', data: { total_num: 1 } }],
    ['success without data', result({ success: true }), { kind: 'ok', data: {} }],
    ['a refusal', result({ success: false, errorMessage: 'token无效' }), { kind: 'refused', message: 'token无效' }],
    ['a success that is not true', result({ success: 'yes', data: {} }), { kind: 'refused', message: undefined }],
    ['no envelope', result(undefined, false), { kind: 'failed', error: '没有回复' }],
    ['no envelope, with the exchange error', { ...result(undefined, false), success: false, error: 'TCP连接失败' }, { kind: 'failed', error: 'TCP连接失败' }],
    ['an envelope that is no object', result('text'), { kind: 'failed', error: '没有回复' }],
  ])('%s', (_what, given, expected) => {
    expect(readReply(given)).toEqual(expected)
  })
})
