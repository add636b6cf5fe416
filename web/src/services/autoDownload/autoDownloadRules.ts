// The pure rules of the automatic downloads: token expiry, which trades are queued, how the
// pages are fetched in batches, and the countdown texts.

export const PAGE_SIZE = 50
const BATCH_SIZE = 3
const DEFAULT_INTERVAL_MINUTES = 30

interface ExpiringAccount {
  lastLoginTime?: unknown
  expires_in?: unknown
}

/** Expired when the login time or lifetime is missing or 0, or the lifetime has run out. */
export function isTokenExpired(account: ExpiringAccount, now = Date.now()): boolean {
  const loginTime = Number(account.lastLoginTime) || 0
  const lifetime = Number(account.expires_in) || 0
  if (!loginTime || !lifetime) return true
  return now > loginTime + lifetime * 1000
}

export function intervalMinutes(refreshInterval: unknown): number {
  return Number(refreshInterval) || DEFAULT_INTERVAL_MINUTES
}

interface CustomisedOrder {
  customization?: unknown
}

/** Whether the sub-order's customisation carries the "template" text item. */
export function checkTemplateType(order: CustomisedOrder | undefined): boolean {
  if (!order || typeof order.customization !== 'string') return false
  try {
    const parsed = JSON.parse(order.customization) as { text?: { id?: unknown }[] }
    return Array.isArray(parsed?.text) && parsed.text.some((item) => item?.id === 'template')
  } catch {
    return false
  }
}

export interface QueueableTrade {
  orders?: CustomisedOrder[]
  imgzip?: unknown
  imgdownload?: unknown
  c2btype?: unknown
}

/** Packed, not downloaded, made with the "kvt" tool, and a template in its last sub-order. */
export function isQueueable(trade: QueueableTrade): boolean {
  const orders = trade.orders
  if (!Array.isArray(orders) || orders.length === 0) return false
  if (trade.imgzip !== true || trade.imgdownload === true || trade.c2btype !== 'kvt') return false
  return checkTemplateType(orders[orders.length - 1])
}

/** Pages 2 to the last, in batches of at most three. */
export function pageBatches(total: number): number[][] {
  const pages = Math.ceil(total / PAGE_SIZE)
  const batches: number[][] = []
  for (let page = 2; page <= pages; page += BATCH_SIZE) {
    batches.push(Array.from({ length: Math.min(BATCH_SIZE, pages - page + 1) }, (_, index) => page + index))
  }
  return batches
}

export interface Countdown {
  accountKey: string
  remainingMs: number
  remainingMinutes: number
  remainingSeconds: number
  lastExecutionTime: string
  nextExecutionTime: string
  isOverdue: boolean
  intervalMinutes: number
}

export function countdownOf(accountKey: string, lastTime: number, intervalMs: number, now = Date.now()): Countdown {
  const next = lastTime + intervalMs
  const remainingMs = Math.max(0, next - now)
  return {
    accountKey,
    remainingMs,
    remainingMinutes: Math.floor(remainingMs / 60_000),
    remainingSeconds: Math.floor((remainingMs % 60_000) / 1000),
    lastExecutionTime: new Date(lastTime).toLocaleString(),
    nextExecutionTime: new Date(next).toLocaleString(),
    isOverdue: remainingMs === 0,
    intervalMinutes: intervalMs / 60_000,
  }
}

export function countdownText(countdown: Countdown | null): string {
  if (!countdown) return '未运行'
  if (countdown.isOverdue) return '即将执行...'
  if (countdown.remainingMinutes >= 1) return `${countdown.remainingMinutes}分${countdown.remainingSeconds}秒`
  return `${countdown.remainingSeconds}秒`
}

interface ArchiveHistoryEntry {
  orderId?: unknown
  fileName?: unknown
  status?: unknown
}

/**
 * The trades whose picture archive an account's history shows as downloaded. An entry is
 * written only once the archive was whole under its own name, so such a trade that the order
 * service still lists as not downloaded lost its mark (the program ended before it was sent).
 */
export function tradesWithCompletedArchive(history: readonly ArchiveHistoryEntry[]): Set<string> {
  const trades = new Set<string>()
  for (const entry of history) {
    if (entry?.orderId === undefined || entry.orderId === null || entry.status !== 'Completed') continue
    if (String(entry.fileName ?? '').includes('.zip')) trades.add(String(entry.orderId))
  }
  return trades
}
