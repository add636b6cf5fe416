import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { deferred, noReply, ok, refused } from '@/services/orderList/__tests__/scriptedOrderService'
import { customisation, pictured, subOrder, trade } from '@/services/orderList/__tests__/tradeFixtures'
import type { NativeReply } from '@/services/orderService/tcpClient'
import type { TradeRecord } from '@/services/orderList/tradeRecord'
import { button, mountOrderPage, overlayText, rowOf, soldTrades, toasts, TOKEN, unmountOrderPage } from './orderPageHarness'

afterEach(unmountOrderPage)

const refundable = trade({
  tid: '301',
  orders: [pictured(['http://127.0.0.1:18081/custom/301/a.png?s=1'], { oid: '301-1' })],
  receiver_mobile: '139****0000-5678',
})
const RECEIVER = { name: '李阿木', mobile: '13900000000-5678', city: '上海市', district: '浦东新区', address_detail: '世纪大道 100 号' }

async function expanded(trades: TradeRecord[], handlers: Parameters<typeof mountOrderPage>[0] = {}) {
  const page = await mountOrderPage({ GET_TRADES_SOLD_NEW: soldTrades(trades), TRADE_IMG_LIST: () => ok({ list: [] }), ...handlers })
  const tid = String(trades[0]!.tid)
  await rowOf(page.wrapper, tid).find('.order-row-header__expand').trigger('click')
  return { ...page, row: () => rowOf(page.wrapper, tid) }
}

async function confirmBox(choice: '确定' | '取消'): Promise<string> {
  await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBeNull())
  const box = document.querySelector('.el-message-box')!
  const text = `${box.querySelector('.el-message-box__title')?.textContent?.trim()}: ${box.querySelector('.el-message-box__message')?.textContent?.trim()}`
  const chosen = [...box.querySelectorAll('button')].find((b) => b.textContent?.trim() === choice)!
  chosen.click()
  await flushPromises()
  return text
}

describe('remark', () => {
  it('opens with the seller default flag and the proposed memo, saves, and refreshes the row', async () => {
    const record = trade({
      tid: '401',
      customization: customisation({ text: [{ id: 'template', content: '模板' }, { id: 'a', content: '名字：小满' }, { id: 'b', key: '刻字', content: '福' }] }),
    })
    let info = { ...record }
    const page = await expanded([record], {
      KVT_GET_SELLER_FLAG: () => ok({ seller_remarks: '；', seller_flag: 2 }),
      TRADE_MEMO_UPDATE: (data) => {
        info = { ...info, seller_memo: String(data.memo), seller_flag: Number(data.flag) }
        return ok()
      },
      GET_ORDER_TID: () => ok({ info }),
    })
    await button(page.row(), '订单确认并备注').trigger('click')
    await flushPromises()
    expect(page.service.of('KVT_GET_SELLER_FLAG')[0]!.data).toEqual({ user_nick: '云织小铺', seller_id: '2200001001' })
    const modal = page.wrapper.find('.remark-modal')
    expect(modal.find('.remark-modal__title').text()).toBe('订单确认并备注')
    const radios = modal.findAll('.el-radio')
    expect(radios.map((radio) => radio.find('.seller-flag').attributes('data-colour'))).toEqual([
      '#9f9f9f',
      '#FF0020',
      '#FFF14E',
      '#00FE52',
      '#0049E9',
      '#E700EB',
    ])
    expect(radios[2]!.classes()).toContain('is-checked')
    const memo = modal.find('textarea')
    expect(memo.element.value).toBe('小满；福')

    await radios[4]!.find('input').setValue(true)
    await memo.setValue('加急 "蓝色"')
    await button(modal, '确认').trigger('click')
    expect(page.wrapper.find('.remark-modal').exists()).toBe(false)
    await vi.waitFor(() => expect(page.service.of('TRADE_MEMO_UPDATE')).toHaveLength(1))
    expect(page.service.of('TRADE_MEMO_UPDATE')[0]!.text).toBe(
      `{"command":"TRADE_MEMO_UPDATE","token":"${TOKEN}","data":{"tid":"401","token":"${TOKEN}","user_nick":"云织小铺","seller_remarks":"；","flag":4,"memo":"加急 \\"蓝色\\"","seller_id":"2200001001"}}`,
    )
    await vi.waitFor(() => expect(toasts()).toContain('success: 单号：401 备注成功'))
    // Half a second later the row shows the saved flag and memo, without a reload of the list.
    expect(page.row().find('.order-item-block__memo').exists()).toBe(false)
    await vi.waitFor(() => expect(page.row().find('.order-item-block__memo').exists()).toBe(true), { timeout: 3000 })
    expect(page.row().find('.order-item-block__memo').text()).toBe('：加急 "蓝色"')
    expect(page.row().find('.order-row-header .seller-flag').attributes('data-colour')).toBe('#0049E9')
    expect(page.service.of('GET_TRADES_SOLD_NEW')).toHaveLength(1)
  })

  it.each([
    ['a refusal with the service text', refused('旗帜颜色不正确'), 'error: 旗帜颜色不正确'],
    ['a refusal without text', refused(), 'error: 备注失败'],
    ['a failed exchange', noReply(), 'error: 备注失败'],
  ])('reports %s, does not refresh, and shows the dialog again with what was typed', async (_what, reply, toast) => {
    const page = await expanded([trade({ tid: '402', seller_memo: '旧备注', seller_flag: 1 })], {
      KVT_GET_SELLER_FLAG: () => refused('not now'),
      TRADE_MEMO_UPDATE: () => reply,
    })
    await button(page.row(), '订单确认并备注').trigger('click')
    await flushPromises()
    // The seller settings failed: the defaults apply; the trade's own memo and flag are proposed.
    expect(page.wrapper.find<HTMLTextAreaElement>('.remark-modal textarea').element.value).toBe('旧备注')
    expect(page.wrapper.findAll('.remark-modal .el-radio')[1]!.classes()).toContain('is-checked')
    await page.wrapper.findAll('.remark-modal .el-radio')[3]!.find('input').setValue(true)
    await page.wrapper.find('.remark-modal textarea').setValue('新备注 加急')
    await button(page.wrapper.find('.remark-modal'), '确认').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual([toast]))
    expect(page.service.of('TRADE_MEMO_UPDATE')[0]!.data.seller_remarks).toBe(',')
    await vi.waitFor(() => expect(page.wrapper.find('.remark-modal').exists()).toBe(true))
    expect(page.wrapper.find<HTMLTextAreaElement>('.remark-modal textarea').element.value).toBe('新备注 加急')
    expect(page.wrapper.findAll('.remark-modal .el-radio')[3]!.classes()).toContain('is-checked')
    // Sent again from the dialog, it carries the same text.
    await button(page.wrapper.find('.remark-modal'), '确认').trigger('click')
    await vi.waitFor(() => expect(page.service.of('TRADE_MEMO_UPDATE')).toHaveLength(2))
    expect(page.service.of('TRADE_MEMO_UPDATE')[1]!.data).toMatchObject({ memo: '新备注 加急', flag: 3 })
    await new Promise((resolve) => setTimeout(resolve, 700))
    expect(page.service.of('GET_ORDER_TID')).toHaveLength(0)
    expect(overlayText()).toBeNull()
  })

  it('"取消" closes the dialog without sending', async () => {
    const page = await expanded([trade({ tid: '403' })], { KVT_GET_SELLER_FLAG: () => ok({}) })
    await button(page.row(), '订单确认并备注').trigger('click')
    await flushPromises()
    await button(page.wrapper.find('.remark-modal'), '取消').trigger('click')
    expect(page.wrapper.find('.remark-modal').exists()).toBe(false)
    expect(page.service.of('TRADE_MEMO_UPDATE')).toHaveLength(0)
  })
})

describe('refund', () => {
  it('sends "RP_REFUNDS_AGREE" once confirmed', async () => {
    const page = await expanded([refundable], { RP_REFUNDS_AGREE: () => ok() })
    await button(page.row(), '问题订单，允许退款').trigger('click')
    expect(await confirmBox('确定')).toBe('提示: 是否确认同意买家退款?')
    await vi.waitFor(() => expect(toasts()).toContain('success: 已允许退款'))
    expect(page.service.of('RP_REFUNDS_AGREE')[0]!.text).toBe(`{"command":"RP_REFUNDS_AGREE","token":"${TOKEN}","data":{"trade_id":"301"}}`)
  })

  it('sends nothing when cancelled', async () => {
    const page = await expanded([refundable], { RP_REFUNDS_AGREE: () => ok() })
    await button(page.row(), '问题订单，允许退款').trigger('click')
    await confirmBox('取消')
    await vi.waitFor(() => expect(toasts()).toEqual(['info: 已取消退款']))
    expect(page.service.of('RP_REFUNDS_AGREE')).toHaveLength(0)
  })

  it.each([
    [refused('当前订单状态不允许退款'), 'error: 当前订单状态不允许退款'],
    [noReply(), 'error: 退款操作失败'],
  ])('reports a failure', async (reply, toast) => {
    const page = await expanded([refundable], { RP_REFUNDS_AGREE: () => reply })
    await button(page.row(), '问题订单，允许退款').trigger('click')
    await confirmBox('确定')
    await vi.waitFor(() => expect(toasts()).toEqual([toast]))
  })
})

describe('packing', () => {
  it('packs under the overlay and refreshes the row before it closes', async () => {
    const refresh = deferred<NativeReply>()
    const page = await expanded([refundable], {
      KVT_ORDER_ZIP: () => ok(),
      GET_ORDER_TID: () => refresh.promise,
    })
    await button(page.row(), '图片打包').trigger('click')
    await vi.waitFor(() => expect(page.service.of('GET_ORDER_TID')).toHaveLength(1))
    expect(page.service.of('KVT_ORDER_ZIP')[0]!.text).toBe(`{"command":"KVT_ORDER_ZIP","token":"${TOKEN}","data":{"tid":"301","seller_id":"2200001001"}}`)
    expect(toasts()).toEqual(['success: 订单正打包中，请稍后刷新页面重新查看'])
    expect(overlayText()).toBe('图片打包中，请稍后')

    refresh.resolve(ok({ info: { ...refundable, imgzip: true, buyer_nick: 'changed' } }))
    await vi.waitFor(() => expect(overlayText()).toBeNull())
    const header = page.row().find('.order-row-header')
    expect(header.text()).toContain('图片已打包')
    // Only the four refreshed members change.
    expect(header.text()).toContain('t**小满')
    // Packed now: " 图片打包 " gives way to " 导出图片 ".
    expect(page.row().findAll('.order-item-block__actions button').map((b) => b.text().trim())).toEqual(['导出图片', '问题订单，允许退款', '订单确认并备注'])
  })

  it.each([
    [refused('订单没有定制图片'), 'error: 订单没有定制图片'],
    [refused(), 'error: 图片打包失败'],
    [noReply(), 'warning: 订单打包中，请稍后刷新页面重新查看'],
  ])('reports a failure without refreshing', async (reply, toast) => {
    const page = await expanded([refundable], { KVT_ORDER_ZIP: () => reply })
    await button(page.row(), '图片打包').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual([toast]))
    expect(page.service.of('GET_ORDER_TID')).toHaveLength(0)
    await vi.waitFor(() => expect(overlayText()).toBeNull())
  })
})

describe('receiver', () => {
  it('the eye shows the decrypted receiver with its virtual-number tip, and hides it again', async () => {
    const page = await expanded([refundable], {
      KVT_ORDER_OAID: () => ok({ top_oaid_decrypt_response: { receiver_list: { receiver: [RECEIVER] } } }),
    })
    const line = () => page.row().find('.order-receiver-line')
    await line().find('.order-receiver-line__eye.is-open').trigger('click')
    await vi.waitFor(() => expect(line().find('.order-receiver-line__eye.is-closed').exists()).toBe(true))
    expect(page.service.of('KVT_ORDER_OAID')[0]!.text).toBe(`{"command":"KVT_ORDER_OAID","token":"${TOKEN}","data":{"tid":"301"}}`)
    expect(line().find('.order-receiver-line__text').text()).toBe('李阿木  13900000000-5678  上海市浦东新区世纪大道 100 号')
    expect(page.row().find('.order-row-header').text()).toContain('收货人:李阿木')

    await line().trigger('mouseenter')
    expect(line().find('.order-receiver-line__tip').text()).toContain('买家使用了虚拟号，该号码在消费者签收后若干天失效')
    expect(line().find('.order-receiver-line__help').attributes()).toMatchObject({ href: 'http://127.0.0.1:18084/virtual-number', target: '_blank' })
    await line().trigger('mouseleave')
    expect(line().find('.order-receiver-line__tip').exists()).toBe(true)
    await vi.waitFor(() => expect(line().find('.order-receiver-line__tip').exists()).toBe(false))

    await line().find('.order-receiver-line__eye.is-closed').trigger('click')
    expect(line().find('.order-receiver-line__text').text()).toBe('王**  139****0000-5678  杭州市西湖区文**路**号')
    expect(page.service.of('KVT_ORDER_OAID')).toHaveLength(1)
    // The masked number is no reason for the tip.
    await line().trigger('mouseenter')
    expect(line().find('.order-receiver-line__tip').exists()).toBe(false)
  })

  it.each([
    ['an empty receiver list', ok({ top_oaid_decrypt_response: { receiver_list: { receiver: [] } } })],
    ['a refusal', refused('解密失败')],
    ['a failed exchange', noReply()],
  ])('reports %s with one fixed text', async (_what, reply) => {
    const page = await expanded([refundable], { KVT_ORDER_OAID: () => reply })
    await page.row().find('.order-receiver-line__eye.is-open').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual(['error: 获取虚拟地址失败']))
    expect(page.row().find('.order-receiver-line__eye.is-open').exists()).toBe(true)
    expect(overlayText()).toBeNull()
  })

  it('copies the shown address, through the document when the clipboard refuses', async () => {
    const page = await expanded([trade({ tid: '302', receiver_mobile: '' })])
    const writeText = vi.fn().mockRejectedValue(new Error('denied'))
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const execCommand = vi.fn().mockReturnValue(true)
    document.execCommand = execCommand
    await button(page.row(), '一键复制').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual(['success: 地址已复制到剪贴板']))
    expect(writeText).toHaveBeenCalledWith('王** 杭州市西湖区文**路**号')
    expect(execCommand).toHaveBeenCalledWith('copy')
  })
})

describe('address change', () => {
  it('says it is not there yet', async () => {
    const packed = trade({ tid: '501', imgzip: true, orders: [pictured(['http://127.0.0.1:18081/p.png?s=1'])] })
    const page = await expanded([packed], {
      TRADE_IMG_LIST: () => ok({ list: [{ order: [{ url: 'http://127.0.0.1:18081/p.png?s=1', copy: 1 }] }] }),
    })
    await flushPromises()
    await button(page.row(), '修改地址').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual(['warning: 功能开发中！']))
  })
})

describe('diagnostics', () => {
  it('never carry the access token', async () => {
    const page = await expanded([refundable, trade({ tid: '303', orders: [subOrder({ customization: '{bad' })] })], {
      KVT_ORDER_OAID: () => noReply(),
      KVT_GET_SELLER_FLAG: () => noReply(),
      TRADE_MEMO_UPDATE: () => noReply(),
      TRADE_IMG_LIST: () => noReply(),
    })
    await page.row().find('.order-receiver-line__eye.is-open').trigger('click')
    await button(page.row(), '订单确认并备注').trigger('click')
    await vi.waitFor(() => expect(page.wrapper.find('.remark-modal').exists()).toBe(true))
    await button(page.wrapper.find('.remark-modal'), '确认').trigger('click')
    await vi.waitFor(() => expect(page.consoleText()).toContain('Failed to save remark:'))
    const text = page.consoleText()
    for (const line of ['Failed to get virtual address:', 'Failed to fetch remark info:', 'Failed to load custom images:']) {
      expect(text).toContain(line)
    }
    expect(text).not.toContain(TOKEN)
  })
})
