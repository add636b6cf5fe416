// Names of downloaded archives and pictures, built from a trade's buyer, id, SKU texts and
// customisation texts. A file name here may hold at most 255 bytes of UTF-8, so names are cut
// at a whole character, leaving room for the extension and a free-name suffix such as "(12)"
// that the download manager adds when the name is taken.
import { logger } from '@/services/logger'

export const MAX_FILE_NAME_BYTES = 255
/** Room kept for the download manager's "(n)" suffix. */
const SUFFIX_RESERVE = '(9999)'

const FORBIDDEN = /[<>/\\|:*?"]/g
// Control characters, which file names must not hold.
const CONTROL = /[\u0000-\u001f]/g

const encoder = new TextEncoder()

function utf8Length(text: string): number {
  return encoder.encode(text).length
}

/**
 * The name without forbidden and control characters, cut at a whole character so that it,
 * the extension and a free-name suffix fit in 255 bytes.
 */
export function fitFileName(name: string, extension: string): string {
  const cleaned = name.replace(FORBIDDEN, '').replace(CONTROL, '')
  const budget = MAX_FILE_NAME_BYTES - utf8Length(extension) - utf8Length(SUFFIX_RESERVE)
  let used = 0
  let cut = ''
  for (const character of cleaned) {
    const size = utf8Length(character)
    if (used + size > budget) break
    used += size
    cut += character
  }
  return cut
}

export interface SubOrder {
  oid?: string | number
  sku_properties_name?: string
  customization?: string
  [member: string]: unknown
}

export interface NamedTrade {
  tid: string | number
  buyer_nick?: string
  orders?: SubOrder[]
  [member: string]: unknown
}

interface TextItem {
  id?: string
  key?: string
  content?: string | null
}

function textPieces(customization: string, failureLine: string): string[] {
  let parsed: { text?: TextItem[] }
  try {
    parsed = JSON.parse(customization)
  } catch (error) {
    logger.error(failureLine, error)
    return []
  }
  const pieces: string[] = []
  for (const item of parsed?.text ?? []) {
    if (item.id === 'design' || item.id === 'template') continue
    // An item of an incomplete record may lack its content: it then adds nothing.
    if (item.content === undefined || item.content === null) continue
    if (item.key) pieces.push(`${item.key}_${item.content}`)
    else if (item.content) pieces.push(item.content.replace('：', '_'))
  }
  return pieces
}

function subOrderPieces(order: SubOrder, failureLine: string): string[] {
  const pieces: string[] = []
  if (order.sku_properties_name) pieces.push(order.sku_properties_name.replace(':', '_'))
  if (order.customization) pieces.push(...textPieces(order.customization, failureLine))
  return pieces
}

/** The archive name of a trade, without extension. */
export function archiveNameOf(trade: NamedTrade): string {
  const pieces = [String(trade.buyer_nick ?? ''), String(trade.tid)]
  for (const order of trade.orders ?? []) {
    pieces.push(...subOrderPieces(order, 'Failed to parse customization for image name:'))
  }
  return fitFileName(pieces.join('_'), '.zip')
}

/** The archive name of one sub-order of a trade, without extension. */
export function itemArchiveNameOf(trade: NamedTrade, oid: string | number): string {
  const pieces = [String(trade.buyer_nick ?? ''), String(trade.tid), String(oid)]
  const order = (trade.orders ?? []).find((candidate) => String(candidate.oid) === String(oid))
  if (order) pieces.push(...subOrderPieces(order, 'Failed to parse customization for item image name:'))
  return fitFileName(pieces.join('_'), '.zip')
}
