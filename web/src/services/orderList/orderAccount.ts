// The selected account as the order list uses it, read once when the page is created.
import { readCurrentAccount, type CurrentAccount } from '@/services/localStore'
import { accountKeyOf } from '@/services/accountKey'

export interface OrderAccount {
  /** The shop nick up to its first ":" (a sub-account part dropped). */
  nick: string
  type: string
  accessToken: string
  sellerId: string | number
  /** Nick, "_" and type: the account's key in files, stores and maps. */
  key: string
  /** The record as stored, handed on as the `userinfo` of queued downloads. */
  record: CurrentAccount | null
}

export function readOrderAccount(): OrderAccount {
  const record = readCurrentAccount()
  const nick = String(record?.nick ?? '').split(':')[0] ?? ''
  const type = String(record?.type ?? '')
  return {
    nick,
    type,
    accessToken: typeof record?.access_token === 'string' ? record.access_token : '',
    sellerId: record?.seller_id ?? '',
    key: accountKeyOf({ nick, type }),
    record,
  }
}
