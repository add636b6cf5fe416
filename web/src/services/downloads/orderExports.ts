// The downloads behind the order page's exports: the folder an export goes to (the account's
// default folder, else the folder dialog), the addresses and file names, and the queueing
// itself: started at the native side and recorded in the download store; the completion
// handling does the rest. Each function returns its result or throws; the page's
// `useOrderExports` tells the user what came of it.
import { logger } from '@/services/logger'
import { EXPORT_STORAGE_BASE, FULL_IMAGE_HOST_BASE, IMAGE_HOST_BASE } from '@/settings'
import { getDefaultDownloadPath, getSuggestedDownloadPath } from '@/services/files/downloadConfigFile'
import type { CommandReply, OrderServiceClient } from '@/services/orderService/orderClient'
import { exportSpreadsheetRequest, type TradeId } from '@/services/orderService/protocol'
import { addDownloadTask } from './downloadBridge'
import type { DownloadTable, DownloadTask, TaskOwner } from './downloadTask'
import type { SubOrder } from './archiveNames'

export interface DialogEntry {
  fileName: string
  orderId: TradeId
}

export type DialogResult = { canceled: true } | { canceled: false; directoryPath: string }

/** Where an export's downloads go and whom they are for. */
export interface ExportTarget {
  /** The selected account's record, handed on as the downloads' `userinfo`. */
  account: TaskOwner
  accountKey: string
  downloads: DownloadTable
  /** The page's download folder dialog. */
  showDialog(argument: { orderList: DialogEntry[]; defaultPath: string }): Promise<DialogResult>
}

export interface PictureTile {
  copy?: number | string | null
  [member: string]: unknown
}

export const archiveUrl = (tid: TradeId) => `${VUE_APP_BASE_API}/zip/${tid}.zip`
export const itemArchiveUrl = (tid: TradeId, oid: TradeId) => `${VUE_APP_BASE_API}/ozip/${tid}-${oid}.zip`

/** The full-size address of a picture tile. */
export function fullPictureUrl(tileUrl: string): string {
  return tileUrl.replace('&preview=true', '').replace(IMAGE_HOST_BASE, FULL_IMAGE_HOST_BASE)
}

/** "2份_O_2.jpg": copies, sub-order, position from 1, extension from the address before its query. */
export function pictureFileName(url: string, index: number, subOrder: SubOrder, tile: PictureTile): string {
  const path = url.split('?')[0]!
  const extension = path.substring(path.lastIndexOf('.') + 1).toLowerCase()
  // A tile the service listed without a count stands for one copy.
  const copies = tile.copy === undefined || tile.copy === null || tile.copy === '' ? 1 : tile.copy
  return `${copies}份_${subOrder.oid}_${index + 1}.${extension}`
}

/** The target folder, or null when the user cancelled the dialog. */
export async function exportFolder(target: ExportTarget, entries: DialogEntry[]): Promise<string | null> {
  const folder = await getDefaultDownloadPath(target.accountKey)
  if (folder) return folder
  const result = await target.showDialog({ orderList: entries, defaultPath: await getSuggestedDownloadPath() })
  return result.canceled ? null : result.directoryPath
}

export interface ExportDownload {
  orderId: TradeId
  fileName: string
  url: string
  /** The trades a spreadsheet covers; they are marked when it finished. */
  orderIds?: TradeId[]
}

export type QueueOutcome = { queued: true; taskId: string } | { queued: false; message: string }

/** Queues and starts one download into the folder and records it in the download store. */
export async function queueExport(target: ExportTarget, download: ExportDownload, folder: string): Promise<QueueOutcome> {
  const { orderId, fileName, url, orderIds } = download
  const outcome = await addDownloadTask({ orderId, fileName, url, savePath: folder, userinfo: target.account })
  if (!outcome.success) return { queued: false, message: outcome.message }
  const record: Partial<DownloadTask> = { id: outcome.taskId, orderId, fileName, url, savePath: outcome.savePath }
  if (orderIds) record.orderIds = orderIds
  record.userinfo = target.account
  target.downloads.addTask(record)
  logger.log('下载任务创建成功:', outcome.taskId)
  return { queued: true, taskId: outcome.taskId }
}

/** Has the service write the trades' spreadsheet; the download of it, named by its object key. */
export async function requestSpreadsheet(client: OrderServiceClient, tids: TradeId[]): Promise<CommandReply<ExportDownload>> {
  const reply = await client.call<{ url?: string }>(exportSpreadsheetRequest(tids))
  if (reply.kind !== 'ok') return reply
  const key = String(reply.data.url ?? '')
  const fileName = key.split('/')[1] ?? ''
  const orderId = fileName.split('.')[0]!
  return { kind: 'ok', data: { orderId, fileName, url: `${EXPORT_STORAGE_BASE}/${key}`, orderIds: tids } }
}
