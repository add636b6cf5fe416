import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { ElPagination, ElSelect } from 'element-plus'
import OrderPageSizeSelect from '@/components/OrderPageSizeSelect.vue'
import { notifyDownloadStatus } from '@/services/eventBus'
import { deferred, noReply, ok, refused } from '@/services/orderList/__tests__/scriptedOrderService'
import { customisation, pictured, subOrder, trade } from '@/services/orderList/__tests__/tradeFixtures'
import type { NativeReply } from '@/services/orderService/tcpClient'
import { button, mountOrderPage, overlayText, rowOf, soldTrades, toasts, TOKEN, unmountOrderPage } from './orderPageHarness'

afterEach(unmountOrderPage)

const IMAGE_HOST = 'http://127.0.0.1:18081'
const front = `${IMAGE_HOST}/custom/101/front.png?x-oss-process=style/thumb`
const back = `${IMAGE_HOST}/custom/101/back.jpg?x-oss-process=style/thumb`

const packed = trade({
  tid: '101',
  imgzip: true,
  kvt_text: true,
  orders: [pictured([front, back], { oid: '101-1' }), subOrder({ oid: '101-2', refund_status: 'WAIT_SELLER_AGREE' })],
})
const textTrade = trade({ tid: '102', status: 'NEW_CODE', kvt_text: true, orders: [pictured([front], { oid: '102-1' })] })
const flagged = trade({
  tid: '103',
  status: 'WAIT_BUYER_CONFIRM_GOODS',
  seller_memo: '已核对刻字',
  seller_flag: 3,
  orders: [subOrder({ oid: '103-1', customization: customisation({ text: [{ id: 't', content: '名字：小满' }] }) })],
})
const inReview = trade({ tid: '104', orders: [] })

const FIRST_LOAD =
  `{"command":"GET_TRADES_SOLD_NEW","token":"${TOKEN}","data":{"page_no":1,"page_size":15,"status":"","start_created":"","end_created":"","download_img":"","seller_flag":"","custom_tools":"","exportmemo":""}}`

// The header's texts as the eye reads them: each piece separated by one blank.
function headerText(wrapper: Awaited<ReturnType<typeof mountOrderPage>>['wrapper'], tid: string): string {
  const header = rowOf(wrapper, tid).find('.order-row-header').element
  const walker = document.createTreeWalker(header, NodeFilter.SHOW_TEXT)
  const pieces: string[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent?.trim()
    if (text) pieces.push(text)
  }
  return pieces.join(' ')
}

describe('loading the list', () => {
  it('asks for the first page under the busy overlay and draws one row per trade', async () => {
    const reply = deferred<NativeReply>()
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: () => reply.promise })
    await vi.waitFor(() => expect(page.service.of('GET_TRADES_SOLD_NEW')).toHaveLength(1))
    expect(page.service.of('GET_TRADES_SOLD_NEW')[0]!.text).toBe(FIRST_LOAD)
    expect(overlayText()).toBe('加载中，请稍后')

    reply.resolve(ok({ order_list: [packed, textTrade, flagged, inReview], total_num: 64 }))
    await flushPromises()
    await vi.waitFor(() => expect(overlayText()).toBeNull())
    expect(page.wrapper.findAll('.order-row').map((row) => row.attributes('data-tid'))).toEqual(['101', '102', '103', '104'])
    expect(page.wrapper.find('.el-pagination__total').text()).toBe('共 64 条')
  })

  it('searches one trade id with "GET_ORDER_TID" and only its tid', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed, textTrade]), GET_ORDER_TID: () => ok({ info: flagged }) })
    await page.wrapper.find('.order-filter-bar__keyword .el-input__inner').setValue('103')
    await button(page.wrapper, '查询').trigger('click')
    await vi.waitFor(() => expect(page.service.of('GET_ORDER_TID')).toHaveLength(1))
    expect(page.service.of('GET_ORDER_TID')[0]!.text).toBe(`{"command":"GET_ORDER_TID","token":"${TOKEN}","data":{"tid":"103"}}`)
    await flushPromises()
    expect(page.wrapper.findAll('.order-row').map((row) => row.attributes('data-tid'))).toEqual(['103'])
    expect(page.wrapper.find('.el-pagination__total').text()).toBe('共 1 条')
  })

  it.each([
    ['a refusal with the service text', refused('token无效或已过期'), 'error: token无效或已过期'],
    ['a refusal without text', refused(), 'error: 加载订单列表失败'],
    ['a failed exchange', noReply(), 'error: 加载订单列表失败'],
    ['a reply with neither info nor order_list', ok({}), 'error: 加载订单列表失败'],
  ])('keeps the rows after %s', async (_what, second, toast) => {
    let answer: NativeReply = ok({ order_list: [packed, textTrade], total_num: 2 })
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: () => answer })
    await vi.waitFor(() => expect(page.wrapper.findAll('.order-row')).toHaveLength(2))
    answer = second
    await page.wrapper.find('.order-filter-bar__option[data-value="remarked"]').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual([toast]))
    expect(page.wrapper.findAll('.order-row')).toHaveLength(2)
    await vi.waitFor(() => expect(overlayText()).toBeNull())
  })

  it('applies the filter rules on every click and starts again from page 1', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed], 200) })
    await flushPromises()
    await page.wrapper.find('.btn-next').trigger('click')
    await vi.waitFor(() => expect(page.service.of('GET_TRADES_SOLD_NEW')).toHaveLength(2))
    const option = (filter: string, value: string) =>
      page.wrapper.find(`.order-filter-bar__group[data-filter="${filter}"] .order-filter-bar__option[data-value="${value}"]`)

    await option('customTool', 'prelvand').trigger('click')
    await flushPromises()
    await option('customType', 'text').trigger('click')
    await flushPromises()
    await option('customType', 'text').trigger('click')
    await flushPromises()
    const sent = page.service.of('GET_TRADES_SOLD_NEW').map((request) => request.data)
    expect(sent.map((data) => [data.page_no, data.custom_tools, data.kvt_text])).toEqual([
      [1, '', undefined],
      [2, '', undefined],
      [1, 'prelvand', undefined],
      [1, '', true],
      [1, '', undefined],
    ])
    expect(option('customType', 'text').classes()).not.toContain('is-active')
  })

  it('a page size chosen on page 4 loads page 1 with that many trades', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed], 300) })
    const pager = page.wrapper.findComponent(ElPagination)
    pager.vm.$emit('update:current-page', 4)
    await flushPromises()
    const sizes = page.wrapper.findComponent(OrderPageSizeSelect)
    // Its option list is not built while it is closed; the chosen size shows all the same.
    expect(sizes.find('.el-select__placeholder').text()).toBe('15条/页')
    sizes.findComponent(ElSelect).vm.$emit('change', 50)
    await flushPromises()
    const sent = page.service.of('GET_TRADES_SOLD_NEW').map((request) => [request.data.page_no, request.data.page_size])
    expect(sent).toEqual([
      [1, 15],
      [4, 15],
      [1, 50],
    ])
    expect(sizes.find('.el-select__placeholder').text()).toBe('50条/页')
    // The size already shown loads nothing.
    sizes.findComponent(ElSelect).vm.$emit('change', 50)
    await flushPromises()
    expect(page.service.of('GET_TRADES_SOLD_NEW')).toHaveLength(3)
  })
})

describe('rows', () => {
  it('draw statuses, tools, packing and spreadsheet states and flags', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed, textTrade, flagged, inReview]) })
    const { wrapper } = page

    expect(headerText(wrapper, '101')).toBe('单号:101 时间:2026-12-10 09:15:00 昵称:t**小满 收货人:王** 等待卖家发货 导出图片 图片已打包 / 未下载 / 表格未下载')
    expect(rowOf(wrapper, '101').find('.order-row-header__status').classes()).toContain('is-urgent')
    // Not packed: the spreadsheet state stands without a "/"; an unknown status shows its code.
    expect(headerText(wrapper, '102')).toContain('NEW_CODE')
    expect(headerText(wrapper, '102')).toMatch(/NEW_CODE 打包 表格未下载$/)
    expect(headerText(wrapper, '103')).toContain('等待买家确认收货 其他定制工具')
    expect(rowOf(wrapper, '103').find('.order-row-header .seller-flag').attributes('data-colour')).toBe('#00FE52')
    expect(rowOf(wrapper, '101').find('.order-row-header .seller-flag').exists()).toBe(false)
    expect(headerText(wrapper, '104')).toContain('定制信息审核中 订单中，有图片/手机号和人名组合信息的')
    expect(rowOf(wrapper, '104').find('.order-row-header__expand').exists()).toBe(false)
  })

  it('expanded, show the receiver, the item, tiles from the image list and the last block', async () => {
    const pictures = deferred<NativeReply>()
    const page = await mountOrderPage({
      GET_TRADES_SOLD_NEW: soldTrades([packed]),
      TRADE_IMG_LIST: () => pictures.promise,
    })
    const row = rowOf(page.wrapper, '101')
    expect(row.find('.order-item-block').exists()).toBe(false)
    expect(row.find('.order-row-header__expand').classes()).toContain('is-collapsed')
    await row.find('.order-row-header__expand').trigger('click')

    const blocks = row.findAll('.order-item-block')
    expect(blocks).toHaveLength(2)
    expect(blocks[0]!.find('.order-receiver-line').text()).toContain('收件人： 王**  138****1234  杭州市西湖区文**路**号')
    expect(blocks[1]!.find('.order-receiver-line').exists()).toBe(false)
    expect(blocks[0]!.findAll('.order-item-block__sku').map((line) => line.text())).toEqual(['颜色：玫瑰金', '容量：350ml', '商家编码：MUG-RG'])
    expect(blocks[1]!.find('.order-item-block__refund').text()).toBe('买家已经申请退款，等待卖家同意')
    expect(blocks[0]!.findAll('.order-item-block__placeholder')).toHaveLength(10)
    expect(blocks[0]!.find('.order-item-block__texts').text()).toBe('文本： 刻字: 生日快乐')

    await vi.waitFor(() => expect(page.service.of('TRADE_IMG_LIST')).toHaveLength(1))
    expect(page.service.of('TRADE_IMG_LIST')[0]!.data).toEqual({ url_list: [front, back] })
    pictures.resolve(ok({ list: [{ order: [{ url: front, copy: 2 }] }] }))
    await flushPromises()
    const tiles = blocks[0]!.findAll('.order-picture-tile')
    expect(tiles.map((tile) => tile.find('img').attributes('src'))).toEqual([`${front}&preview=true`, back])
    expect(tiles.map((tile) => tile.find('.order-picture-tile__copy').text())).toEqual(['x2', 'x1'])
    expect(tiles[0]!.find('.order-picture-tile__loading').exists()).toBe(true)
    await tiles[0]!.find('img').trigger('load')
    expect(tiles[0]!.find('.order-picture-tile__loading').exists()).toBe(false)

    const last = blocks[1]!
    expect(last.find('.order-item-block__message').text()).toBe('买家留言：请尽快发货')
    expect(last.findAll('.order-item-block__actions button').map((b) => b.text().trim())).toEqual(['导出图片', '问题订单，允许退款', '订单确认并备注'])
  })

  it('warn about an empty customisation and show nothing after the labels of an unreadable one', async () => {
    const empty = trade({
      tid: '201',
      orders: [
        subOrder({ oid: 'E1', customization: customisation({ pic: [], text: [{ id: 'template', content: 'A' }] }) }),
        subOrder({ oid: 'E2', customization: '{broken' }),
      ],
    })
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([empty]) })
    await rowOf(page.wrapper, '201').find('.order-row-header__expand').trigger('click')
    const [first, second] = rowOf(page.wrapper, '201').findAll('.order-item-block')
    expect(first!.find('.order-item-block__empty').text()).toBe('用户传了定制信息，但是信息是空的。请注意有可能模板的SKU设置的不对。')
    expect(second!.find('.order-item-block__pictures').text()).toBe('图片：')
    expect(second!.find('.order-item-block__texts').text()).toBe('文本：')
    expect(second!.find('.order-item-block__empty').exists()).toBe(false)
  })

  it('follow the download marks of the event bus', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed, textTrade]) })
    notifyDownloadStatus('101', 'img')
    await flushPromises()
    expect(headerText(page.wrapper, '101')).toContain('图片已打包 / 已下载 / 表格未下载')
    notifyDownloadStatus(['101', '102', '999'], 'temp')
    await flushPromises()
    expect(headerText(page.wrapper, '101')).toContain('/ 已下载 / 表格已下载')
    expect(headerText(page.wrapper, '102')).toMatch(/表格已下载$/)
    expect(page.consoleText().match(/📥 收到下载状态更新事件，刷新订单列表/g)).toHaveLength(2)
  })

  it('selection: select-all, the partial look, and cleared by expanding a trade', async () => {
    const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades([packed, textTrade, flagged, inReview]) })
    const boxes = () => page.wrapper.findAll<HTMLInputElement>('.order-row-header__check input')
    const all = page.wrapper.find('.order-list-page__check-all')
    for (const index of [0, 1, 2]) await boxes()[index]!.setValue(true)
    expect(all.find('.el-checkbox__input').classes()).toContain('is-indeterminate')
    await boxes()[3]!.setValue(true)
    expect(all.find<HTMLInputElement>('input').element.checked).toBe(true)

    await rowOf(page.wrapper, '101').find('.order-row-header__expand').trigger('click')
    expect(boxes().map((box) => box.element.checked)).toEqual([false, false, false, false])
    expect(all.find<HTMLInputElement>('input').element.checked).toBe(false)
    expect(all.find('.el-checkbox__input').classes()).not.toContain('is-indeterminate')

    await all.find('input').setValue(true)
    expect(boxes().map((box) => box.element.checked)).toEqual([true, true, true, true])
  })
})
