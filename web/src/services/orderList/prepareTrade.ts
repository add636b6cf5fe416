// A trade record of a reply turned into a row of the list: the page's own members added, every
// sub-order's customisation parsed once.
import { logger } from '@/services/logger'
import { isObject } from '@/services/valueChecks'
import type { Customisation, SubOrderRecord, SubOrderRow, TradeRecord, TradeRow } from './tradeRecord'

/** The parsed customisation object, or null when the text is absent or does not parse to one. */
export function parseCustomisation(text: unknown): Customisation | null {
  if (typeof text !== 'string' || text === '') return null
  try {
    const value: unknown = JSON.parse(text)
    return isObject(value) ? (value as Customisation) : null
  } catch {
    return null
  }
}

/** Made with one of the product's templates: decided by the last sub-order with a text list. */
export function tempTypeOf(orders: readonly SubOrderRow[]): boolean {
  let tempType = false
  for (const order of orders) {
    const texts = order.customizationData?.text
    if (Array.isArray(texts)) tempType = texts.some((item) => item?.id === 'template')
  }
  return tempType
}

function prepareSubOrder(order: SubOrderRecord): SubOrderRow {
  const customizationData = parseCustomisation(order.customization)
  // The sub-order then shows its labels with nothing after them.
  if (customizationData === null && order.customization) logger.warn('Failed to parse customization:', order.oid)
  return { ...order, showVirtualPhoneTip: false, customImages: [], customizationData }
}

export function prepareTrade(record: TradeRecord): TradeRow {
  const orders: SubOrderRow[] | undefined = Array.isArray(record.orders)
    ? record.orders.map(prepareSubOrder)
    : undefined
  const row: TradeRow = {
    ...record,
    isExpanded: false,
    isVirtualAddress: false,
    userInfo: null,
    tempType: false,
    orders,
  }
  if (orders) row.tempType = tempTypeOf(orders)
  return row
}
