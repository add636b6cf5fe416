// The order page's five exports as the user sees them: a trade's archive, the archives of the
// ticked trades, a sub-order's archive, one picture, and the spreadsheet of the ticked trades,
// each with its loading overlay and its messages. The downloads themselves are the download
// services' (`services/downloads/orderExports`).
import { ElMessage } from 'element-plus'
import { logger } from '@/services/logger'
import { errorText } from '@/services/valueChecks'
import { archiveNameOf, itemArchiveNameOf, type NamedTrade } from '@/services/downloads/archiveNames'
import {
  archiveUrl,
  exportFolder,
  fullPictureUrl,
  itemArchiveUrl,
  pictureFileName,
  queueExport,
  requestSpreadsheet,
  type DialogEntry,
  type DialogResult,
  type ExportDownload,
  type ExportTarget,
} from '@/services/downloads/orderExports'
import { failureText, type OrderServiceClient } from '@/services/orderService/orderClient'
import type { TradeId } from '@/services/orderService/protocol'
import type { OrderAccount } from '@/services/orderList/orderAccount'
import type { OrderExports } from '@/services/orderList/rowActions'
import type { PictureTile, SubOrderRow, TradeRow } from '@/services/orderList/tradeRecord'
import { useDownloadStore } from '@/stores/download'
import type { WhileBusy } from './useBusyOverlay'

/** What an export reads from the page, at the moment it starts. */
export interface OrderExportContext {
  account: OrderAccount
  client: OrderServiceClient
  rows: () => readonly TradeRow[]
  checkedOrders: () => readonly TradeId[]
  /** The page's busy overlay, over the page while an export is being prepared. */
  whileBusy: WhileBusy
  /** The page's download folder dialog. */
  showDialog: (argument: { orderList: DialogEntry[]; defaultPath: string }) => Promise<DialogResult>
}

type ExportableTrade = NamedTrade & { c2btype?: string; imgzip?: boolean }

export function useOrderExports(context: OrderExportContext): OrderExports {
  const target: ExportTarget = {
    account: context.account.record ?? {},
    accountKey: context.account.key,
    // Taken when a download is queued: the page may be drawn before a store exists.
    get downloads() {
      return useDownloadStore()
    },
    showDialog: context.showDialog,
  }

  const findTrade = (tid: TradeId) =>
    context.rows().find((row) => String(row.tid) === String(tid)) as ExportableTrade | undefined

  const archiveName = (tid: TradeId): string => {
    const trade = findTrade(tid)
    return trade ? archiveNameOf(trade) : ''
  }

  const itemArchiveName = (tid: TradeId, oid: TradeId): string => {
    const trade = findTrade(tid)
    return trade ? itemArchiveNameOf(trade, oid) : ''
  }

  /** Queues one download; a refused one shows the bridge's text. */
  async function add(download: ExportDownload, folder: string): Promise<boolean> {
    const outcome = await queueExport(target, download, folder)
    if (!outcome.queued) ElMessage.error(outcome.message || '未知错误')
    return outcome.queued
  }

  async function addExportTask(download: ExportDownload, folder: string): Promise<void> {
    if (await add(download, folder)) ElMessage.success('已添加到下载列表')
  }

  /** Runs the folder step and the add; a failure other than a refused add reads "下载失败: …". */
  async function toFolder(entries: DialogEntry[], start: (folder: string) => Promise<unknown>, failure?: string): Promise<void> {
    try {
      const folder = await exportFolder(target, entries)
      if (folder !== null) await start(folder)
    } catch (error) {
      logger.error('下载失败:', error)
      ElMessage.error(failure ?? `下载失败: ${errorText(error)}`)
    }
  }

  async function exportTradeArchive(tid: TradeId): Promise<void> {
    await context.whileBusy('导出图片中...', async () => {
      try {
        const name = archiveName(tid)
        if (!name) {
          ElMessage.warning('无法生成图片名称')
          return
        }
        const fileName = `${name}.zip`
        await toFolder([{ fileName, orderId: tid }], (folder) =>
          addExportTask({ orderId: tid, fileName, url: archiveUrl(tid), orderIds: [] }, folder),
        )
      } catch (error) {
        logger.error('Failed to export image:', error)
        ElMessage.error('导出图片失败')
      }
    })
  }

  /** The ticked trades; null, with a warning, when none is ticked. */
  function tickedTrades(): TradeId[] | null {
    const ticked = [...context.checkedOrders()]
    if (ticked.length > 0) return ticked
    ElMessage.warning('请至少勾选一条订单')
    return null
  }

  async function exportCheckedArchives(): Promise<void> {
    const ticked = tickedTrades()
    if (!ticked) return
    await context.whileBusy('导出图片中...', async () => {
      try {
        const entries: DialogEntry[] = []
        for (const tid of ticked) {
          const trade = findTrade(tid)
          if (trade?.c2btype !== 'kvt' || trade.imgzip !== true) continue
          const name = archiveName(tid)
          if (name) entries.push({ orderId: tid, fileName: name })
        }
        if (entries.length === 0) {
          ElMessage.warning('没有符合条件的订单可导出')
          return
        }
        await toFolder(entries, async (folder) => {
          for (const entry of entries) {
            const download = { orderId: entry.orderId, fileName: `${entry.fileName}.zip`, url: archiveUrl(entry.orderId), orderIds: [] }
            void addExportTask(download, folder)
          }
        })
      } catch (error) {
        logger.error('Failed to export selected images:', error)
        ElMessage.error('导出图片失败')
      }
    })
  }

  async function exportItemArchive(tid: TradeId, subOrder: SubOrderRow): Promise<void> {
    await context.whileBusy('导出图片中...', async () => {
      try {
        const name = itemArchiveName(tid, subOrder.oid ?? '')
        if (!name) {
          ElMessage.warning('无法生成图片名称')
          return
        }
        const fileName = `${name}.zip`
        const url = itemArchiveUrl(tid, subOrder.oid ?? '')
        await toFolder(
          [{ fileName, orderId: tid }],
          async (folder) => {
            if (!(await add({ orderId: tid, fileName, url }, folder))) return
            ElMessage.success('下载任务已开始')
            ElMessage.success('已添加到下载列表')
          },
          '下载失败',
        )
      } catch (error) {
        logger.error('Failed to export item images:', error)
        ElMessage.error('导出图片失败')
      }
    })
  }

  async function downloadPicture(tileUrl: string, index: number, subOrder: SubOrderRow, tile: PictureTile): Promise<void> {
    const url = fullPictureUrl(tileUrl)
    const fileName = pictureFileName(url, index, subOrder, tile)
    const orderId = subOrder.orderId as TradeId
    await toFolder([{ fileName, orderId }], (folder) => addExportTask({ orderId, fileName, url, orderIds: [] }, folder))
  }

  async function exportCheckedSheets(): Promise<void> {
    const ticked = tickedTrades()
    if (!ticked) return
    await context.whileBusy('导出表格中...', async () => {
      try {
        const reply = await requestSpreadsheet(context.client, ticked)
        if (reply.kind !== 'ok') {
          ElMessage.error(failureText(reply, '表格导出失败'))
          return
        }
        const sheet = reply.data
        await toFolder([{ fileName: sheet.fileName, orderId: sheet.orderId }], (folder) => addExportTask(sheet, folder))
      } catch (error) {
        logger.error('Failed to export table:', error)
        ElMessage.error('表格导出失败')
      }
    })
  }

  return { exportTradeArchive, exportCheckedArchives, exportItemArchive, downloadPicture, exportCheckedSheets }
}
