import { describe, expect, it } from 'vitest'
import { requestText } from '@/services/orderService/orderClient'
import { tradesSoldRequest } from '@/services/orderService/protocol'
import {
  buildTradeQuery,
  initialFilters,
  initialQueryForm,
  localDate,
  readRange,
  toggleFilter,
  type QueryForm,
  type ToggleFilters,
} from '../tradeQuery'

const FIRST_PAGE = { page: 1, pageSize: 15 }

function query(form: Partial<QueryForm> = {}, filters: Partial<ToggleFilters> = {}, paging = FIRST_PAGE): string {
  return JSON.stringify(buildTradeQuery({ ...initialQueryForm(), ...form }, { ...initialFilters(), ...filters }, paging))
}

const BASE = '"status":"","start_created":"","end_created":""'
const OFF = '"download_img":"","seller_flag":"","custom_tools":""'

describe('buildTradeQuery', () => {
  it.each([
    ['the first load', {}, {}, `{"page_no":1,"page_size":15,${BASE},${OFF},"exportmemo":""}`],
    ['a trade-id search', { keyword: '4012000000000000101' }, {}, `{"page_no":1,"page_size":15,${BASE},"tid":"4012000000000000101",${OFF},"exportmemo":""}`],
    ['an item-id search', { searchType: 'num_iid', keyword: '700100200301' }, {}, `{"page_no":1,"page_size":15,${BASE},"num_iid":700100200301,${OFF},"exportmemo":""}`],
    ['an item id with letters', { searchType: 'num_iid', keyword: '7001abc' }, {}, `{"page_no":1,"page_size":15,${BASE},"num_iid":null,${OFF},"exportmemo":""}`],
    [
      'a date range (times dropped)',
      { startTime: new Date(2026, 11, 1, 10, 15), endTime: new Date(2026, 11, 3, 8, 0) },
      {},
      `{"page_no":1,"page_size":15,"status":"","start_created":"2026-12-01","end_created":"2026-12-03",${OFF},"exportmemo":""}`,
    ],
    ['only one end of a range', { startTime: new Date(2026, 11, 1) }, {}, `{"page_no":1,"page_size":15,${BASE},${OFF},"exportmemo":""}`],
    ['a status', { status: 'TRADE_CLOSED' }, {}, `{"page_no":1,"page_size":15,"status":"TRADE_CLOSED","start_created":"","end_created":"",${OFF},"exportmemo":""}`],
    ['pictures downloaded', {}, { imgDownload: 'downloaded' }, `{"page_no":1,"page_size":15,${BASE},"download_img":true,"seller_flag":"","custom_tools":"","exportmemo":""}`],
    ['pictures not downloaded', {}, { imgDownload: 'not_downloaded' }, `{"page_no":1,"page_size":15,${BASE},"download_img":false,"seller_flag":"","custom_tools":"","exportmemo":""}`],
    ['remarked', {}, { remark: 'remarked' }, `{"page_no":1,"page_size":15,${BASE},"download_img":"","seller_flag":true,"custom_tools":"","exportmemo":""}`],
    ['not remarked', {}, { remark: 'not_remarked' }, `{"page_no":1,"page_size":15,${BASE},"download_img":"","seller_flag":false,"custom_tools":"","exportmemo":""}`],
    ['a tool', {}, { customTool: 'prelvand' }, `{"page_no":1,"page_size":15,${BASE},"download_img":"","seller_flag":"","custom_tools":"prelvand","exportmemo":""}`],
    ['the type "text"', {}, { customType: 'text' }, `{"page_no":1,"page_size":15,${BASE},${OFF},"kvt_text":true,"exportmemo":""}`],
    ['the type "other"', {}, { customType: 'other' }, `{"page_no":1,"page_size":15,${BASE},${OFF},"kvt_text":false,"exportmemo":""}`],
    ['sheets downloaded', {}, { tableDownload: 'downloaded' }, `{"page_no":1,"page_size":15,${BASE},${OFF},"exportmemo":true}`],
    ['sheets not downloaded', {}, { tableDownload: 'not_downloaded' }, `{"page_no":1,"page_size":15,${BASE},${OFF},"exportmemo":false}`],
  ])('%s', (_what, form, filters, json) => {
    expect(query(form as Partial<QueryForm>, filters as Partial<ToggleFilters>)).toBe(json)
  })

  it('pages and page sizes', () => {
    expect(query({}, {}, { page: 4, pageSize: 50 })).toMatch(/^\{"page_no":4,"page_size":50,/)
  })

  it('becomes the request text of the first load', () => {
    const data = buildTradeQuery(initialQueryForm(), initialFilters(), FIRST_PAGE)
    expect(requestText(tradesSoldRequest(data), 'AT')).toBe(
      '{"command":"GET_TRADES_SOLD_NEW","token":"AT","data":{"page_no":1,"page_size":15,"status":"","start_created":"","end_created":"","download_img":"","seller_flag":"","custom_tools":"","exportmemo":""}}',
    )
  })

  it('writes local dates with four-digit years and two-digit months and days', () => {
    expect(localDate(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05')
  })
})

describe('toggle filters', () => {
  it.each<[string, Partial<ToggleFilters>, keyof ToggleFilters, string, Partial<ToggleFilters>]>([
    ['an option turns its filter on', {}, 'imgDownload', 'downloaded', { imgDownload: 'downloaded' }],
    ['the active option turns it off', { remark: 'remarked' }, 'remark', 'remarked', { remark: '' }],
    ['another option replaces it', { remark: 'remarked' }, 'remark', 'not_remarked', { remark: 'not_remarked' }],
    ['a type drops the tool "prelvand"', { customTool: 'prelvand' }, 'customType', 'text', { customType: 'text', customTool: '' }],
    ['a type keeps the tool "kvt"', { customTool: 'kvt' }, 'customType', 'other', { customType: 'other', customTool: 'kvt' }],
    ['deselecting a type drops a tool too', { customTool: 'no', customType: 'text' }, 'customType', 'text', { customType: '', customTool: '' }],
    ['the tool "other" drops the type', { customType: 'text' }, 'customTool', 'other', { customTool: 'other', customType: '' }],
    ['the tool "no" drops the type', { customType: 'other' }, 'customTool', 'no', { customTool: 'no', customType: '' }],
    ['deselecting "no" drops the type', { customTool: 'no', customType: 'text' }, 'customTool', 'no', { customTool: '', customType: '' }],
    ['the tool "prelvand" keeps the type', { customType: 'text' }, 'customTool', 'prelvand', { customTool: 'prelvand', customType: 'text' }],
    ['the tool "kvt" keeps the type', { customType: 'text' }, 'customTool', 'kvt', { customTool: 'kvt', customType: 'text' }],
  ])('%s', (_what, before, name, value, after) => {
    expect(toggleFilter({ ...initialFilters(), ...before }, name, value)).toEqual({ ...initialFilters(), ...after })
  })
})

describe('readRange', () => {
  const a = new Date(2026, 11, 1, 10, 15)
  const b = new Date(2026, 11, 3, 8, 0)

  it.each([
    ['two ends in order', [a, b], { kind: 'set', startTime: a, endTime: b }],
    ['a start after the end', [b, a], { kind: 'reversed' }],
    ['an emptied picker', null, { kind: 'set', startTime: '', endTime: '' }],
  ])('%s', (_what, range, change) => {
    expect(readRange(range as [Date, Date] | null)).toEqual(change)
  })
})
