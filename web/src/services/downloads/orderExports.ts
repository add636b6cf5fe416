// The order page's five ways of turning trades into downloads: a trade's archive, the archives
// of the ticked trades, a sub-order's archive, one picture, and the spreadsheet of the ticked
// trades. Each finds its folder (the account's default folder, else the folder dialog), queues
// and starts the download and puts it in the download store; the completion handling does the
// rest.
import { ElLoading, ElMessage } from 'element-plus'
import { logger } from '@/services/logger'
import { EXPORT_STORAGE_BASE, FULL_IMAGE_HOST_BASE, IMAGE_HOST_BASE } from '@/settings'
import { exportSpreadsheetRequest, type TcpSession, type TradeId } from '@/services/orderService'
import { useDownloadStore } from '@/stores/download'
import { addDownloadTask } from './downloadBridge'
import { getDefaultDownloadPath, getSuggestedDownloadPath } from './downloadSettings'
import { archiveNameOf, itemArchiveNameOf, type NamedTrade, type SubOrder } from './archiveNames'
import { errorText } from '@/services/valueChecks'

export interface DialogEntry {
  fileName: string
  orderId: TradeId
}

export type DialogResult = { canceled: true } | { canceled: false; directoryPath: string }

export interface ExportContext {
  /** The selected account as read when the page was created (with its access token). */
  account: Record<string, unknown>
  accountKey: string
  session: TcpSession
  findTrade(tid: TradeId): (NamedTrade & { c2btype?: string; imgzip?: boolean }) | undefined
  checkedTids(): TradeId[]
  showDialog(argument: { orderList: DialogEntry[]; defaultPath: string }): Promise<DialogResult>
}

export interface PictureTile {
  copy?: number | string
  [member: string]: unknown
}

function busy(text: string) {
  return ElLoading.service({ lock: true, text, background: 'rgba(0, 0, 0, 0.7)' })
}

const archiveUrl = (tid: TradeId) => `${VUE_APP_BASE_API}/zip/${tid}.zip`
const itemArchiveUrl = (tid: TradeId, oid: TradeId) => `${VUE_APP_BASE_API}/ozip/${tid}-${oid}.zip`

/** The full-size address of a picture tile. */
export function fullPictureUrl(tileUrl: string): string {
  return tileUrl.replace('&preview=true', '').replace(IMAGE_HOST_BASE, FULL_IMAGE_HOST_BASE)
}

/** "2份_O_2.jpg": copies, sub-order, position from 1, extension from the address before its query. */
export function pictureFileName(url: string, index: number, subOrder: SubOrder, tile: PictureTile): string {
  const path = url.split('?')[0]
  const extension = path.substring(path.lastIndexOf('.') + 1).toLowerCase()
  return `${tile.copy}份_${subOrder.oid}_${index + 1}.${extension}`
}

export function createOrderExports(context: ExportContext) {
  const buildArchiveName = (tid: TradeId): string => {
    const trade = context.findTrade(tid)
    return trade ? archiveNameOf(trade) : ''
  }

  const buildItemArchiveName = (tid: TradeId, oid: TradeId): string => {
    const trade = context.findTrade(tid)
    return trade ? itemArchiveNameOf(trade, oid) : ''
  }

  /** The target folder, or null when the user cancelled the dialog. */
  async function destination(entries: DialogEntry[]): Promise<string | null> {
    const folder = await getDefaultDownloadPath(context.accountKey)
    if (folder) return folder
    const result = await context.showDialog({ orderList: entries, defaultPath: await getSuggestedDownloadPath() })
    return result.canceled ? null : result.directoryPath
  }

  async function add(orderId: TradeId, fileName: string, url: string, folder: string, orderIds?: TradeId[]): Promise<boolean> {
    const outcome = await addDownloadTask({ orderId, fileName, url, savePath: folder, userinfo: context.account })
    if (!outcome.success) {
      ElMessage.error(outcome.message || '未知错误')
      return false
    }
    const record: Record<string, unknown> = { id: outcome.taskId, orderId, fileName, url, savePath: outcome.savePath }
    if (orderIds) record.orderIds = orderIds
    record.userinfo = context.account
    useDownloadStore().addTask(record)
    logger.log('下载任务创建成功:', outcome.taskId)
    return true
  }

  async function addExportTask(orderId: TradeId, fileName: string, url: string, folder: string, orderIds: TradeId[]): Promise<void> {
    if (await add(orderId, fileName, url, folder, orderIds)) ElMessage.success('已添加到下载列表')
  }

  /** Runs the folder step and the add; a failure other than a refused add reads "下载失败: …". */
  async function toFolder(entries: DialogEntry[], start: (folder: string) => Promise<unknown>, failureText?: string): Promise<void> {
    try {
      const folder = await destination(entries)
      if (folder !== null) await start(folder)
    } catch (error) {
      logger.error('下载失败:', error)
      ElMessage.error(failureText ?? `下载失败: ${errorText(error)}`)
    }
  }

  async function exportTradeArchive(tid: TradeId): Promise<void> {
    const overlay = busy('导出图片中...')
    try {
      const name = buildArchiveName(tid)
      if (!name) {
        ElMessage.warning('无法生成图片名称')
        return
      }
      const fileName = `${name}.zip`
      await toFolder([{ fileName, orderId: tid }], (folder) => addExportTask(tid, fileName, archiveUrl(tid), folder, []))
    } catch (error) {
      logger.error('Failed to export image:', error)
      ElMessage.error('导出图片失败')
    } finally {
      overlay.close()
    }
  }

  async function exportCheckedArchives(): Promise<void> {
    const ticked = [...context.checkedTids()]
    if (ticked.length === 0) {
      ElMessage.warning('请至少勾选一条订单')
      return
    }
    const overlay = busy('导出图片中...')
    try {
      const entries: DialogEntry[] = []
      for (const tid of ticked) {
        const trade = context.findTrade(tid)
        if (trade?.c2btype !== 'kvt' || trade.imgzip !== true) continue
        const name = buildArchiveName(tid)
        if (name) entries.push({ orderId: tid, fileName: name })
      }
      if (entries.length === 0) {
        ElMessage.warning('没有符合条件的订单可导出')
        return
      }
      await toFolder(entries, async (folder) => {
        for (const entry of entries) {
          void addExportTask(entry.orderId, `${entry.fileName}.zip`, archiveUrl(entry.orderId), folder, [])
        }
      })
    } catch (error) {
      logger.error('Failed to export selected images:', error)
      ElMessage.error('导出图片失败')
    } finally {
      overlay.close()
    }
  }

  async function exportItemArchive(tid: TradeId, subOrder: SubOrder): Promise<void> {
    const overlay = busy('导出图片中...')
    try {
      const name = buildItemArchiveName(tid, subOrder.oid ?? '')
      if (!name) {
        ElMessage.warning('无法生成图片名称')
        return
      }
      const fileName = `${name}.zip`
      const url = itemArchiveUrl(tid, subOrder.oid ?? '')
      await toFolder(
        [{ fileName, orderId: tid }],
        async (folder) => {
          if (!(await add(tid, fileName, url, folder))) return
          ElMessage.success('下载任务已开始')
          ElMessage.success('已添加到下载列表')
        },
        '下载失败',
      )
    } catch (error) {
      logger.error('Failed to export item images:', error)
      ElMessage.error('导出图片失败')
    } finally {
      overlay.close()
    }
  }

  async function downloadPicture(tileUrl: string, index: number, subOrder: SubOrder, tile: PictureTile): Promise<void> {
    const url = fullPictureUrl(tileUrl)
    const fileName = pictureFileName(url, index, subOrder, tile)
    const orderId = subOrder.orderId as TradeId
    await toFolder([{ fileName, orderId }], (folder) => addExportTask(orderId, fileName, url, folder, []))
  }

  async function exportCheckedSheets(): Promise<void> {
    const ticked = [...context.checkedTids()]
    if (ticked.length === 0) {
      ElMessage.warning('请至少勾选一条订单')
      return
    }
    const overlay = busy('导出表格中...')
    try {
      const reply = await context.session.command<{ url?: string }>(exportSpreadsheetRequest(String(context.account.access_token ?? ''), ticked))
      if (!reply.ok) {
        ElMessage.error(reply.message || '表格导出失败')
        return
      }
      const key = String(reply.data.url ?? '')
      const fileName = key.split('/')[1] ?? ''
      const orderId = fileName.split('.')[0]
      const url = `${EXPORT_STORAGE_BASE}/${key}`
      await toFolder([{ fileName, orderId }], (folder) => addExportTask(orderId, fileName, url, folder, ticked))
    } catch (error) {
      logger.error('Failed to export table:', error)
      ElMessage.error('表格导出失败')
    } finally {
      overlay.close()
    }
  }

  return {
    buildArchiveName,
    buildItemArchiveName,
    addExportTask,
    exportTradeArchive,
    exportCheckedArchives,
    exportItemArchive,
    downloadPicture,
    exportCheckedSheets,
  }
}

export type OrderExports = ReturnType<typeof createOrderExports>
