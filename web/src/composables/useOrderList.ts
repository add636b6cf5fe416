// The order list's query, paging, rows and selection, and the load that turns a query into rows.
import { computed, nextTick, onUnmounted, reactive, ref, shallowReactive, shallowRef } from 'vue'
import { ElMessage } from 'element-plus'
import { logger } from '@/services/logger'
import { failureText, type OrderServiceClient } from '@/services/orderService/orderClient'
import { orderByTidRequest, tradesSoldRequest, type TradePage } from '@/services/orderService/protocol'
import { loadCustomImages } from '@/services/orderList/customImages'
import { PictureListQueue, type PictureListJob } from '@/services/orderList/pictureListQueue'
import type { OrderSelection } from '@/services/orderList/rowActions'
import { hasPictures } from '@/services/orderList/orderRules'
import { prepareTrade } from '@/services/orderList/prepareTrade'
import type { TradeId } from '@/services/orderService/protocol'
import type { TradeRecord, TradeRow } from '@/services/orderList/tradeRecord'
import {
  buildTradeQuery,
  initialFilters,
  initialQueryForm,
  readRange,
  toggleFilter,
  type FilterName,
  type ToggleFilters,
} from '@/services/orderList/tradeQuery'
import type { WhileBusy } from './useBusyOverlay'

export const LOAD_FAILED = '加载订单列表失败'
export const LOADING_TEXT = '加载中，请稍后'
export const REVERSED_RANGE = '开始时间必须小于结束时间'

// A row and its sub-orders are reactive in their own members only: the page changes nothing
// deeper (it swaps tiles and the decrypted receiver whole), so drawing a page of trades makes no
// proxies of the records' nested data.
function reactiveRow(row: TradeRow): TradeRow {
  if (row.orders) row.orders = row.orders.map((order) => shallowReactive(order))
  return shallowReactive(row)
}

export interface OrderListDeps {
  client: OrderServiceClient
  whileBusy: WhileBusy
  /** The trade ids (as text) of the rows that can be seen now; their pictures are asked for first. */
  rowsInView?: () => ReadonlySet<string>
}

export function useOrderList({ client, whileBusy, rowsInView }: OrderListDeps) {
  const form = reactive(initialQueryForm())
  const filters = shallowRef<ToggleFilters>(initialFilters())
  const paging = reactive({ page: 1, pageSize: 15, total: 0 })
  const rows = shallowRef<TradeRow[]>([])

  const pictureLists = new PictureListQueue({ whenQuiet: () => client.whenQuiet(), reserve: () => client.reserve('pictures'), rowsInView })
  let left = false
  onUnmounted(() => {
    left = true
    pictureLists.clear()
  })

  const checkedOrders = ref<TradeId[]>([])
  // "全选" follows the ticked rows; ticking it ticks every row of the page, clearing it none.
  const checkAll = computed({
    get: () => checkedOrders.value.length > 0 && checkedOrders.value.length === rows.value.length,
    set: (checked: boolean) => {
      checkedOrders.value = checked ? rows.value.map((row) => row.tid) : []
    },
  })
  const isIndeterminate = computed(() => checkedOrders.value.length > 0 && checkedOrders.value.length < rows.value.length)

  function clearSelection(): void {
    checkedOrders.value = []
  }

  // A row's box ticked or cleared: its tid joins the end of the list or leaves it.
  const checkedSet = computed(() => new Set(checkedOrders.value))
  const selection: OrderSelection = {
    isChecked: (tid) => checkedSet.value.has(tid),
    setChecked(tid, checked) {
      const others = checkedOrders.value.filter((id) => id !== tid)
      checkedOrders.value = checked ? [...others, tid] : others
    },
  }

  function loadPictures(shown: TradeRow[]): void {
    const jobs: PictureListJob[] = []
    for (const row of shown) {
      for (const order of row.orders ?? []) {
        const pictures = order.customizationData?.pic
        if (hasPictures(order.customizationData) && pictures) {
          jobs.push({ key: row.tid, run: () => loadCustomImages(client, order, pictures) })
        }
      }
    }
    pictureLists.replace(jobs)
  }

  function showRows(records: TradeRecord[], total: number): void {
    pictureLists.clear()
    rows.value = records.map((record) => reactiveRow(prepareTrade(record)))
    paging.total = total
    // The tiles fill in as their replies come and nothing waits for them. The requests queue up
    // as soon as the rows are in the document, where the rows in view can be told, and the first
    // leaves before the frame that paints them: the list exchanges are the longer wait. The
    // hold keeps the background turn until then. Rows replaced or a page left before then ask
    // for nothing; those of the rows replaced are dropped.
    const shown = rows.value
    const handOver = pictureLists.hold()
    void nextTick(() => {
      if (!left && rows.value === shown) loadPictures(shown)
      handOver()
    })
  }

  async function loadOrderList(): Promise<void> {
    // The rows' picture lists wait for the load; a failed one leaves the rows and their lists.
    const release = pictureLists.hold()
    try {
      await load()
    } finally {
      release()
    }
  }

  async function load(): Promise<void> {
    await whileBusy(LOADING_TEXT, async () => {
      const data = buildTradeQuery(form, filters.value, paging)
      const command = data.tid !== undefined ? orderByTidRequest(data.tid) : tradesSoldRequest(data)
      const outcome = await client.call<TradePage<TradeRecord>>(command)
      if (outcome.kind !== 'ok') {
        if (outcome.kind === 'failed') logger.error('Failed to load order list:', outcome.error)
        ElMessage.error(failureText(outcome, LOAD_FAILED))
        return
      }
      const result = outcome.data
      if (result.info && !result.order_list) {
        showRows([result.info], 1)
      } else if (Array.isArray(result.order_list)) {
        showRows(result.order_list, Number(result.total_num ?? 0))
      } else {
        // A trade id the service does not know.
        ElMessage.error(LOAD_FAILED)
        return
      }
      clearSelection()
    })
  }

  function reloadFromFirstPage(): Promise<void> {
    paging.page = 1
    return loadOrderList()
  }

  function onToggle(name: FilterName, value: string): Promise<void> {
    filters.value = toggleFilter(filters.value, name, value)
    return reloadFromFirstPage()
  }

  function onRangeChange(range: [Date, Date] | null): Promise<void> {
    const change = readRange(range)
    if (change.kind === 'reversed') {
      ElMessage.error(REVERSED_RANGE)
      form.timeRange = null
      form.startTime = ''
      form.endTime = ''
      return Promise.resolve()
    }
    form.startTime = change.startTime
    form.endTime = change.endTime
    return reloadFromFirstPage()
  }

  function onSizeChange(size: number): Promise<void> {
    paging.pageSize = size
    return reloadFromFirstPage()
  }

  // The pager may repeat the page it corrected itself to after a size change.
  function onPageChange(page: number): Promise<void> {
    if (page === paging.page) return Promise.resolve()
    paging.page = page
    return loadOrderList()
  }

  return {
    form,
    filters,
    paging,
    rows,
    checkedOrders,
    checkAll,
    isIndeterminate,
    selection,
    clearSelection,
    loadOrderList,
    onToggle,
    onRangeChange,
    onStatusChange: reloadFromFirstPage,
    onSearch: reloadFromFirstPage,
    onSizeChange,
    onPageChange,
  }
}

export type OrderList = ReturnType<typeof useOrderList>
