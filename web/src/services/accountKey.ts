// The one rule for the key of a shop account in the page's files, stores and local-storage
// maps: a sub-account's nick ("shop:clerk") keys to its main shop, so its saves, refreshes,
// deletions and timers all land on the same entry.

export type ShopType = 'tb' | 'dy' | 'jd'

export const DEFAULT_SHOP_TYPE: ShopType = 'tb'

/** The shop nick up to its first ":", "_", and the type ("tb" when none). */
export function accountKey(nick: string, type?: string | null): string {
  const colon = nick.indexOf(':')
  const mainNick = colon === -1 ? nick : nick.substring(0, colon)
  return `${mainNick}_${type || DEFAULT_SHOP_TYPE}`
}

/** The key of an account record by the same rule. */
export function accountKeyOf(record: { nick?: string; type?: string | null }): string {
  return accountKey(record.nick ?? '', record.type)
}
