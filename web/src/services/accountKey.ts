// The key of one shop account in the page's files, stores and local-storage maps. A
// sub-account's nick carries a ":" part, which is dropped so that it lands on its shop.
export function accountKey(record: { nick?: string; type?: string }): string {
  const nick = record.nick ?? ''
  const colon = nick.indexOf(':')
  return `${colon === -1 ? nick : nick.substring(0, colon)}_${record.type || 'tb'}`
}
