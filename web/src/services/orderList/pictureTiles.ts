// The picture tiles of one sub-order from a "TRADE_IMG_LIST" reply: the service's records (with
// their copy counts) first, then every customisation picture the reply does not list.
import type { PictureEntry, PictureTile } from './tradeRecord'

/** The image host serves a small preview of a picture when asked for one. */
export const PREVIEW_SUFFIX = '&preview=true'

/** What "TRADE_IMG_LIST" returns: per element, the picture records of its `order` list. */
export interface TradeImageList {
  list?: { order?: PictureTile[] }[]
}

export function buildTiles(reply: TradeImageList, entries: readonly PictureEntry[], imageHostBase: string): PictureTile[] {
  const listed: PictureTile[] = []
  for (const element of reply.list ?? []) {
    for (const record of element?.order ?? []) {
      if (record && typeof record.url === 'string') listed.push(record)
    }
  }
  const tiles = listed.map((record) => ({
    ...record,
    url: record.url.includes(imageHostBase) ? record.url + PREVIEW_SUFFIX : record.url,
  }))
  // Compared with the addresses as the service listed them: the preview suffix would otherwise
  // make every listed picture of the image host count as unlisted and show it twice.
  const listedUrls = new Set(listed.map((record) => record.url))
  for (const entry of entries) {
    if (!listedUrls.has(entry.url)) tiles.push({ url: entry.url, copy: 1 })
  }
  return tiles
}
