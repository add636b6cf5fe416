// Fills a sub-order's picture tiles from "TRADE_IMG_LIST". Started for every customised
// sub-order of a load without waiting; a late answer lands on a row that may be gone already.
import { IMAGE_HOST_BASE } from '@/settings'
import { logger } from '@/services/logger'
import type { OrderServiceClient } from '@/services/orderService/orderClient'
import { tradeImagesRequest } from '@/services/orderService/protocol'
import { buildTiles, type TradeImageList } from './pictureTiles'
import type { PictureEntry, SubOrderRow } from './tradeRecord'

export async function loadCustomImages(
  client: OrderServiceClient,
  subOrder: SubOrderRow,
  entries: readonly PictureEntry[],
): Promise<void> {
  const urls = entries.map((entry) => entry.url)
  const outcome = await client.call<TradeImageList>(tradeImagesRequest(urls), 'pictures')
  if (outcome.kind === 'ok') {
    subOrder.customImages = buildTiles(outcome.data, entries, IMAGE_HOST_BASE)
    return
  }
  // The placeholders stay; nothing is shown to the user.
  logger.error('Failed to load custom images:', outcome.kind === 'failed' ? outcome.error : (outcome.message ?? ''))
}
