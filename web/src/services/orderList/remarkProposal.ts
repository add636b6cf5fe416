// What the remark dialog opens with: the seller's settings, the flag, and the memo proposed from
// the trade's own memo or its customisation texts.
import { parseCustomisation } from './prepareTrade'
import type { TradeId } from '@/services/orderService/protocol'
import type { TradeRow } from './tradeRecord'

/** The reply of "KVT_GET_SELLER_FLAG" (the empty object when it failed). */
export interface SellerSettings {
  seller_remarks?: string
  seller_flag?: number
}

export interface RemarkData {
  tid: TradeId
  token: string
  user_nick: string
  seller_remarks: string
  flag: number
  memo: string
  seller_id?: string | number
}

export const DEFAULT_SEPARATOR = ','

function separatorOf(settings: SellerSettings): string {
  return typeof settings.seller_remarks === 'string' ? settings.seller_remarks : DEFAULT_SEPARATOR
}

function defaultFlagOf(settings: SellerSettings): number {
  return typeof settings.seller_flag === 'number' ? settings.seller_flag : 0
}

/** The value of a "label：value" text: after its first "：", up to the next one. */
function valueOfLabelled(content: string): string {
  const colon = content.indexOf('：')
  if (colon < 0) return content
  const rest = content.substring(colon + 1)
  if (rest === '') return content
  const next = rest.indexOf('：')
  return next < 0 ? rest : rest.substring(0, next)
}

export type MemoProposal = { memo: string } | { memo: ''; unreadable: true }

/** The trade's memo, else its customisation texts joined by the seller's separator. */
export function proposedMemo(row: Pick<TradeRow, 'seller_memo' | 'customization'>, settings: SellerSettings): MemoProposal {
  if (row.seller_memo) return { memo: row.seller_memo }
  if (!row.customization) return { memo: '' }
  const customisation = parseCustomisation(row.customization)
  if (!customisation) return { memo: '', unreadable: true }
  const parts = (customisation.text ?? [])
    .filter((item) => item?.id !== 'template')
    .map((item) => (item.key ? (item.content ?? '') : valueOfLabelled(item.content ?? '')))
  return { memo: parts.join(separatorOf(settings)) }
}

/** The dialog's data; a default flag of -1 sends the plain separator. */
export function remarkDataFor(
  row: TradeRow,
  settings: SellerSettings,
  account: { accessToken: string; nick: string },
  memo: string,
): RemarkData {
  const ownFlag = typeof row.seller_flag === 'number' ? row.seller_flag : 0
  const defaultFlag = defaultFlagOf(settings)
  return {
    tid: row.tid,
    token: account.accessToken,
    user_nick: account.nick,
    seller_remarks: defaultFlag === -1 ? DEFAULT_SEPARATOR : separatorOf(settings),
    flag: ownFlag !== 0 ? ownFlag : defaultFlag !== 0 ? defaultFlag : 0,
    memo,
  }
}
