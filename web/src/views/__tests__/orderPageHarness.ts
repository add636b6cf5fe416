// Mounts the order list page against the fake native side and a scripted order service, and
// reads what the page shows: rows, toasts, the busy overlay and the console.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { vi } from 'vitest'
import ElementPlus, { ElMessage } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as Icons from '@element-plus/icons-vue'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { connectionManager } from '@/services/orderService/connectionManager'
import OrderListView from '@/views/order/OrderListView.vue'
import { ok, scriptCommands, type Handler, type ScriptedService } from '@/services/orderList/__tests__/scriptedOrderService'
import type { TradeRecord } from '@/services/orderList/tradeRecord'
import { captureConsole } from '@/__tests__/captureConsole'

export const TOKEN = 'AT-secret-1'
export const ACCOUNT = { nick: '云织小铺:客服小林', type: 'tb', seller_id: '2200001001', access_token: TOKEN, expires_in: 7200 }

export interface OrderPage {
  wrapper: VueWrapper
  native: FakeNative
  service: ScriptedService
  /** Every console line the page wrote, its values as JSON. */
  consoleText: () => string
}

/** A "GET_TRADES_SOLD_NEW" handler serving these trades. */
export function soldTrades(trades: TradeRecord[], total = trades.length): Handler {
  return () => ok({ order_list: trades, total_num: total })
}

let consoleLines: string[] = []
let mounted: VueWrapper | undefined
let native: FakeNative | undefined

export async function mountOrderPage(handlers: Record<string, Handler>): Promise<OrderPage> {
  localStorage.setItem('currentAccount', JSON.stringify(ACCOUNT))
  connectionManager.connections.clear()
  native = installFakeNative()
  const service = scriptCommands(native, handlers)
  consoleLines = captureConsole().lines
  mounted = mount(OrderListView, {
    global: { plugins: [[ElementPlus, { locale: zhCn }]], components: Icons },
    attachTo: document.body,
  })
  await flushPromises()
  return { wrapper: mounted, native, service, consoleText: () => consoleLines.join('\n') }
}

export function unmountOrderPage(): void {
  mounted?.unmount()
  mounted = undefined
  ElMessage.closeAll()
  native?.uninstall()
  document.body.innerHTML = ''
  localStorage.clear()
  vi.restoreAllMocks()
}

/** The toasts shown so far, as "type: text". */
export function toasts(): string[] {
  return [...document.querySelectorAll('.el-message')].map((element) => {
    const type = [...element.classList].find((name) => name.startsWith('el-message--'))?.substring('el-message--'.length)
    return `${type}: ${element.querySelector('.el-message__content')?.textContent?.trim()}`
  })
}

/** The text of the busy overlay while one shows, else null (closed ones may linger hidden). */
export function overlayText(): string | null {
  const shown = [...document.querySelectorAll<HTMLElement>('.el-loading-mask')].filter((mask) => mask.style.display !== 'none')
  if (shown.length === 0) return null
  return shown.map((mask) => mask.querySelector('.el-loading-text')?.textContent?.trim() ?? '').join(' | ')
}

export function rowOf(wrapper: VueWrapper, tid: string) {
  return wrapper.find(`.order-row[data-tid="${tid}"]`)
}

/** The buttons of an element by their text (blanks around it ignored). */
export function button(element: { findAll: VueWrapper['findAll'] }, text: string) {
  const found = element.findAll('button').filter((candidate) => candidate.text().trim() === text)
  if (found.length !== 1) throw new Error(`${found.length} buttons "${text}"`)
  return found[0]!
}
