// The order list's query state and how it becomes the data of a "GET_TRADES_SOLD_NEW" or
// "GET_ORDER_TID" request; the toggle filters and their combination rules.
import type { TradeQuery } from '@/services/orderService/protocol'

export type SearchType = 'tid' | 'num_iid'
/** A date-time of the range picker, or the empty text when there is none. */
export type DateTime = Date | ''

export interface QueryForm {
  status: string
  timeRange: [Date, Date] | null
  searchType: SearchType
  keyword: string
  startTime: DateTime
  endTime: DateTime
}

export interface ToggleFilters {
  imgDownload: '' | 'downloaded' | 'not_downloaded'
  remark: '' | 'remarked' | 'not_remarked'
  customTool: '' | 'no' | 'kvt' | 'prelvand' | 'other'
  customType: '' | 'text' | 'other'
  tableDownload: '' | 'downloaded' | 'not_downloaded'
}

export type FilterName = keyof ToggleFilters

export interface Paging {
  page: number
  pageSize: number
}

export const PAGE_SIZES = [15, 30, 50, 80, 100] as const

export function initialQueryForm(): QueryForm {
  return { status: '', timeRange: null, searchType: 'tid', keyword: '', startTime: '', endTime: '' }
}

export function initialFilters(): ToggleFilters {
  return { imgDownload: '', remark: '', customTool: '', customType: '', tableDownload: '' }
}

export interface FilterOption {
  label: string
  value: string
}

export interface FilterGroup {
  name: FilterName
  label: string
  options: FilterOption[]
}

/** The two rows of toggle filters, in the order shown. */
export const FILTER_ROWS: readonly (readonly FilterGroup[])[] = [
  [
    {
      name: 'imgDownload',
      label: '图片下载:',
      options: [
        { label: '已下载', value: 'downloaded' },
        { label: '未下载', value: 'not_downloaded' },
      ],
    },
    {
      name: 'remark',
      label: '备注:',
      options: [
        { label: '已备注', value: 'remarked' },
        { label: '未备注', value: 'not_remarked' },
      ],
    },
    {
      name: 'customTool',
      label: '定制工具:',
      options: [
        { label: '非定制', value: 'no' },
        { label: '云织匣', value: 'kvt' },
        { label: '沐砚栖纹', value: 'prelvand' },
        { label: '其他定制工具', value: 'other' },
      ],
    },
  ],
  [
    {
      name: 'customType',
      label: '定制类型:',
      options: [
        { label: '文字', value: 'text' },
        { label: '其他', value: 'other' },
      ],
    },
    {
      name: 'tableDownload',
      label: '表格下载:',
      options: [
        { label: '已下载', value: 'downloaded' },
        { label: '未下载', value: 'not_downloaded' },
      ],
    },
  ],
]

export const STATUS_OPTIONS: readonly FilterOption[] = [
  { label: '请选择商品状态', value: '' },
  { label: '等待付款', value: 'WAIT_BUYER_PAY' },
  { label: '等待发货', value: 'WAIT_SELLER_SEND_GOODS' },
  { label: '已发货', value: 'WAIT_BUYER_CONFIRM_GOODS' },
  { label: '已关闭', value: 'TRADE_CLOSED' },
]

export const SEARCH_TYPE_OPTIONS: readonly { label: string; value: SearchType }[] = [
  { label: '单号', value: 'tid' },
  { label: '宝贝id', value: 'num_iid' },
]

/**
 * A click on a filter option: sets it, or turns it off when it was already set. A type filter
 * combines only with the tool "kvt" (or "prelvand" chosen after it), so a type click drops any
 * other tool, and the tools "no" and "other" drop the type.
 */
export function toggleFilter(filters: ToggleFilters, name: FilterName, value: string): ToggleFilters {
  const next = { ...filters, [name]: filters[name] === value ? '' : value } as ToggleFilters
  if (name === 'customType' && next.customTool !== 'kvt') next.customTool = ''
  if (name === 'customTool' && (value === 'no' || value === 'other')) next.customType = ''
  return next
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0')
}

/** YYYY-MM-DD of the local date; the time of day is dropped. */
export function localDate(moment: Date): string {
  return `${String(moment.getFullYear()).padStart(4, '0')}-${twoDigits(moment.getMonth() + 1)}-${twoDigits(moment.getDate())}`
}

function toggleValue(value: string, on: string, off: string): boolean | '' {
  if (value === on) return true
  if (value === off) return false
  return ''
}

/** The request data; `tid` (a trade-id search) makes it a "GET_ORDER_TID" request. */
export type TradeQueryData = TradeQuery & { tid?: string }

/** The request data, members in the order the service expects them. */
export function buildTradeQuery(form: QueryForm, filters: ToggleFilters, paging: Paging): TradeQueryData {
  const bothEnds = form.startTime !== '' && form.endTime !== ''
  const data: TradeQueryData = {
    page_no: paging.page,
    page_size: paging.pageSize,
    status: form.status,
    start_created: bothEnds ? localDate(form.startTime as Date) : '',
    end_created: bothEnds ? localDate(form.endTime as Date) : '',
  } as TradeQueryData
  if (form.keyword !== '') {
    if (form.searchType === 'tid') data.tid = form.keyword
    else data.num_iid = Number(form.keyword)
  }
  data.download_img = toggleValue(filters.imgDownload, 'downloaded', 'not_downloaded')
  data.seller_flag = toggleValue(filters.remark, 'remarked', 'not_remarked')
  data.custom_tools = filters.customTool
  if (filters.customType !== '') data.kvt_text = filters.customType === 'text'
  data.exportmemo = toggleValue(filters.tableDownload, 'downloaded', 'not_downloaded')
  return data
}

export type RangeChange =
  | { kind: 'set'; startTime: DateTime; endTime: DateTime }
  | { kind: 'reversed' }

/** A new value of the range picker: both ends, or none when it was emptied. */
export function readRange(range: [Date, Date] | null | undefined): RangeChange {
  if (!range || range.length !== 2) return { kind: 'set', startTime: '', endTime: '' }
  const [start, end] = range
  if (start.getTime() > end.getTime()) return { kind: 'reversed' }
  return { kind: 'set', startTime: start, endTime: end }
}

const DAY_MS = 24 * 60 * 60 * 1000

/** The picker's shortcuts: that many days back up to now. */
export const RANGE_SHORTCUTS = [
  { text: '最近一周', days: 7 },
  { text: '最近一个月', days: 30 },
  { text: '最近三个月', days: 90 },
].map(({ text, days }) => ({
  text,
  value: (): [Date, Date] => {
    const end = new Date()
    return [new Date(end.getTime() - days * DAY_MS), end]
  },
}))
