// The key of one shop account in the page's files, stores and local-storage maps: the shop nick
// up to its first ":" (a sub-account part is dropped), "_", and the shop type ("tb" when none).
export function accountKey(record: { nick?: string; type?: string }): string {
  const nick = (record.nick ?? '').split(':')[0]
  return `${nick}_${record.type || 'tb'}`
}
