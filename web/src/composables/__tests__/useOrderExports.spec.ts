import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { ElMessage } from 'element-plus'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { replyWith, scriptOrderService } from '@/services/orderService/__tests__/fakeOrderService'
import { TcpSession } from '@/services/orderService/tcpSession'
import { TcpConnectionManager } from '@/services/orderService/connectionManager'
import { TcpClient } from '@/services/orderService/tcpClient'
import { OrderServiceClient } from '@/services/orderService/orderClient'
import type { SubOrderRow, TradeRow } from '@/services/orderList/tradeRecord'
import { useDownloadStore } from '@/stores/download'
import { getDefaultDownloadPath } from '@/services/files/downloadConfigFile'
import type { DialogResult } from '@/services/downloads/orderExports'
import { useOrderExports, type OrderExportContext } from '../useOrderExports'
import { useBusyOverlay } from '../useBusyOverlay'

vi.mock('@/services/files/downloadConfigFile', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getDefaultDownloadPath: vi.fn(async () => ''),
  getSuggestedDownloadPath: vi.fn(async () => '/home/u/Downloads'),
}))

let native: FakeNative
let toasts: string[]
let dialogs: unknown[]
let dialogAnswer: DialogResult

const account = { nick: '店铺', type: 'tb', access_token: 'AT', seller_id: 9 }
const trades = [
  { tid: 1, buyer_nick: 'b1', c2btype: 'kvt', imgzip: true, orders: [{ oid: 11, orderId: 1, sku_properties_name: 'a:b' }] },
  { tid: 2, buyer_nick: 'b2', c2btype: 'prelvand', imgzip: true, orders: [] },
  { tid: 3, buyer_nick: 'b3', c2btype: 'kvt', imgzip: false, orders: [] },
  { tid: 4, buyer_nick: 'b4', c2btype: 'kvt', imgzip: true, orders: [] },
]

function context(checked: number[] = []): OrderExportContext {
  const session = new TcpSession({ host: '127.0.0.1', port: 9000, connectionKey: 'OrderTcp' }, new TcpConnectionManager(new TcpClient()))
  return {
    account: { nick: '店铺', type: 'tb', accessToken: 'AT', sellerId: 9, key: '店铺_tb', record: account },
    client: new OrderServiceClient(session, 'AT'),
    rows: () => trades as unknown as TradeRow[],
    checkedOrders: () => checked,
    whileBusy: useBusyOverlay().whileBusy,
    showDialog: async (argument) => {
      dialogs.push(argument)
      return dialogAnswer
    },
  }
}

let nextId = 0

beforeEach(() => {
  setActivePinia(createPinia())
  native = installFakeNative()
  native.answer('add_download_task', () => `task-${++nextId}`)
  native.answer('start_download', () => null)
  toasts = []
  dialogs = []
  dialogAnswer = { canceled: false, directoryPath: '/chosen' }
  for (const kind of ['success', 'warning', 'error'] as const) {
    vi.spyOn(ElMessage, kind).mockImplementation(((text: string) => {
      toasts.push(`${kind}: ${text}`)
    }) as never)
  }
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.mocked(getDefaultDownloadPath).mockResolvedValue('')
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
  document.body.innerHTML = ''
})

describe('useOrderExports', () => {
  it('a trade archive goes to the dialog folder and into the store', async () => {
    await useOrderExports(context()).exportTradeArchive(1)
    expect(dialogs).toEqual([{ orderList: [{ fileName: 'b1_1_a_b.zip', orderId: 1 }], defaultPath: '/home/u/Downloads' }])
    expect(native.calls('add_download_task')).toEqual([
      { url: 'http://127.0.0.1:18080/zip/1.zip', fileNameDown: 'b1_1_a_b.zip', userinfo: { nick: '店铺', type: 'tb' }, saveDir: '/chosen' },
    ])
    expect(useDownloadStore().getTask('task-' + nextId)).toMatchObject({ orderId: 1, fileName: 'b1_1_a_b.zip', savePath: '/chosen', orderIds: [], userinfo: account })
    expect(toasts).toEqual(['success: 已添加到下载列表'])
  })

  it('an account with a default folder never sees the dialog', async () => {
    vi.mocked(getDefaultDownloadPath).mockResolvedValue('/default')
    await useOrderExports(context()).exportTradeArchive(1)
    expect(dialogs).toEqual([])
    expect(native.calls('add_download_task')[0].saveDir).toBe('/default')
  })

  it('a cancelled dialog ends the export silently', async () => {
    dialogAnswer = { canceled: true }
    await useOrderExports(context()).exportTradeArchive(1)
    expect(native.calls('add_download_task')).toEqual([])
    expect(toasts).toEqual([])
  })

  it('a batch adds only ticked "kvt" trades that are packed, with one dialog', async () => {
    await useOrderExports(context([1, 2, 3, 4])).exportCheckedArchives()
    await flushPromises()
    expect(dialogs).toHaveLength(1)
    expect(native.calls('add_download_task').map((call) => call.fileNameDown)).toEqual(['b1_1_a_b.zip', 'b4_4.zip'])
  })

  it.each([
    [[], '请至少勾选一条订单'],
    [[2, 3], '没有符合条件的订单可导出'],
  ])('a batch of %j warns', async (checked, warning) => {
    await useOrderExports(context(checked)).exportCheckedArchives()
    expect(toasts).toEqual([`warning: ${warning}`])
  })

  it('a refused add shows the bridge message and leaves the store empty', async () => {
    native.answer('add_download_task', () => {
      throw '磁盘已满'
    })
    await useOrderExports(context()).exportTradeArchive(1)
    expect(toasts).toEqual(['error: 添加任务失败: 磁盘已满'])
    expect(useDownloadStore().tasks.size).toBe(0)
  })

  it('a spreadsheet is named by its object key and marks exactly the ticked trades', async () => {
    scriptOrderService(native, () => replyWith({ data: { success: true, data: { url: 'exports/S1.xlsx' } } }))
    await useOrderExports(context([1, 4])).exportCheckedSheets()
    expect(native.calls('add_download_task')[0]).toMatchObject({ url: 'http://127.0.0.1:18083/exports/S1.xlsx', fileNameDown: 'S1.xlsx' })
    expect(useDownloadStore().downloadList[0]).toMatchObject({ fileName: 'S1.xlsx', orderId: 'S1', orderIds: [1, 4] })
  })

  it('a refused spreadsheet shows the service text', async () => {
    scriptOrderService(native, () => replyWith({ data: { success: false, errorMessage: '导出数量超限' } }))
    await useOrderExports(context([1])).exportCheckedSheets()
    expect(toasts).toEqual(['error: 导出数量超限'])
  })

  it('a sub-order archive uses the /ozip/ address, no orderIds, and two toasts', async () => {
    await useOrderExports(context()).exportItemArchive(1, trades[0]!.orders[0] as unknown as SubOrderRow)
    expect(native.calls('add_download_task')[0]).toMatchObject({ url: 'http://127.0.0.1:18080/ozip/1-11.zip', fileNameDown: 'b1_1_11_a_b.zip' })
    expect('orderIds' in useDownloadStore().downloadList[0]).toBe(false)
    expect(toasts).toEqual(['success: 下载任务已开始', 'success: 已添加到下载列表'])
  })
})
