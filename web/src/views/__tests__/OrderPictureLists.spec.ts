import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { ElPagination } from 'element-plus'
import { markImageAsDownloaded } from '@/services/downloads/markDownloaded'
import { deferred, ok, type ScriptedService } from '@/services/orderList/__tests__/scriptedOrderService'
import { pictured, trade } from '@/services/orderList/__tests__/tradeFixtures'
import type { NativeReply } from '@/services/orderService/tcpClient'
import { mountOrderPage, rowOf, unmountOrderPage } from './orderPageHarness'

afterEach(unmountOrderPage)

const pictureOf = (tid: string) => `http://127.0.0.1:18081/custom/${tid}.png?s=1`
const tradesOf = (tids: string[]) =>
  tids.map((tid) => trade({ tid, orders: [pictured([pictureOf(tid)], { oid: `${tid}-1` })] }))
const RECEIVER = { name: '李阿木', mobile: '13900000000', city: '上海市', district: '浦东新区', address_detail: '世纪大道 100 号' }

/** The commands at the service in the order they came, picture lists by their trade. */
const arrivalsAt = (service: ScriptedService) =>
  service.requests.map((request) =>
    request.command === 'TRADE_IMG_LIST'
      ? `pictures ${/custom\/(\w+)\.png/.exec((request.data.url_list as string[])[0]!)![1]}`
      : request.command,
  )

// A page whose picture lists are answered only when the test says so, one by one in the order asked.
async function slowPictures(handlers: Parameters<typeof mountOrderPage>[0]) {
  const waiting: ((reply: NativeReply) => void)[] = []
  const page = await mountOrderPage({
    TRADE_IMG_LIST: () => {
      const reply = deferred<NativeReply>()
      waiting.push(reply.resolve)
      return reply.promise
    },
    ...handlers,
  })
  let answered = 0
  return {
    ...page,
    arrivals: () => arrivalsAt(page.service),
    async answerPictures(): Promise<void> {
      const answer = waiting[answered++]
      if (!answer) throw new Error('no picture list in flight')
      answer(ok({ list: [] }))
      await flushPromises()
    },
  }
}

const pictureLists = (arrivals: string[]) => arrivals.filter((name) => name.startsWith('pictures'))

// Lays the page out as a window would: the rows box 200 px high at the top, each row a 56 px
// header line 10 px below the one before, so that three rows show.
function layOutRows(): void {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const index = this.classList.contains('order-row') ? [...this.parentElement!.children].indexOf(this) : -1
    const [top, height] = this.classList.contains('order-list-page__rows') ? [0, 200] : index >= 0 ? [index * 66, 56] : [0, 0]
    return DOMRect.fromRect({ x: 0, y: top, width: 800, height })
  })
}

describe('the picture lists of the rows', () => {
  it('go one at a time; a page change overtakes them and the left page asks for no more', async () => {
    const secondPage = deferred<NativeReply>()
    const page = await slowPictures({
      GET_TRADES_SOLD_NEW: (data) =>
        data.page_no === 1 ? ok({ order_list: tradesOf(['A1', 'A2', 'A3']), total_num: 30 }) : secondPage.promise,
    })
    await vi.waitFor(() => expect(pictureLists(page.arrivals())).toEqual(['pictures A1']))
    await flushPromises()
    expect(pictureLists(page.arrivals())).toEqual(['pictures A1'])
    await page.answerPictures()
    await vi.waitFor(() => expect(pictureLists(page.arrivals())).toEqual(['pictures A1', 'pictures A2']))

    // The seller pages on while A2 is in flight: the list request leaves at once, and no picture
    // list goes out until it is answered.
    page.wrapper.findComponent(ElPagination).vm.$emit('update:current-page', 2)
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('GET_TRADES_SOLD_NEW'))
    await page.answerPictures()
    expect(page.arrivals().at(-1)).toBe('GET_TRADES_SOLD_NEW')

    secondPage.resolve(ok({ order_list: tradesOf(['B1', 'B2']), total_num: 30 }))
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('pictures B1'))
    await page.answerPictures()
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('pictures B2'))
    await page.answerPictures()
    expect(page.arrivals()).toEqual([
      'GET_TRADES_SOLD_NEW',
      'pictures A1',
      'pictures A2',
      'GET_TRADES_SOLD_NEW',
      'pictures B1',
      'pictures B2',
    ])
  })

  it('wait for the eye that was asked for while one of them was in flight', async () => {
    const receiver = deferred<NativeReply>()
    const page = await slowPictures({
      GET_TRADES_SOLD_NEW: () => ok({ order_list: tradesOf(['A1', 'A2', 'A3']), total_num: 3 }),
      KVT_ORDER_OAID: () => receiver.promise,
    })
    await vi.waitFor(() => expect(pictureLists(page.arrivals())).toEqual(['pictures A1']))
    const row = rowOf(page.wrapper, 'A3')
    await row.find('.order-row-header__expand').trigger('click')
    await row.find('.order-receiver-line__eye.is-open').trigger('click')
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('KVT_ORDER_OAID'))

    await page.answerPictures()
    expect(page.arrivals().at(-1)).toBe('KVT_ORDER_OAID')
    receiver.resolve(ok({ top_oaid_decrypt_response: { receiver_list: { receiver: [RECEIVER] } } }))
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('pictures A2'))
    expect(rowOf(page.wrapper, 'A3').find('.order-receiver-line__text').text()).toContain('李阿木')
    await page.answerPictures()
    await vi.waitFor(() => expect(page.arrivals().at(-1)).toBe('pictures A3'))
    await page.answerPictures()
  })

  it('of the rows in view leave first and back to back once the rows are in, ahead of marks that waited', async () => {
    layOutRows()
    const firstPage = deferred<NativeReply>()
    const page = await mountOrderPage({
      GET_TRADES_SOLD_NEW: () => firstPage.promise,
      TRADE_IMG_LIST: () => ok({ list: [] }),
      DOWNLOAD_ORDER_PIC: () => ok(),
    })
    const marks = ['M1', 'M2', 'M3'].map((tid) => markImageAsDownloaded(tid, { access_token: 'AT-down' }))
    await flushPromises()
    expect(page.service.requests.map((request) => request.command)).toEqual(['GET_TRADES_SOLD_NEW'])

    firstPage.resolve(ok({ order_list: tradesOf(['A1', 'A2', 'A3', 'A4', 'A5']), total_num: 5 }))
    await Promise.all(marks)
    await vi.waitFor(() => expect(pictureLists(arrivalsAt(page.service))).toHaveLength(5))
    // The rows in view first, top first; then the rows further down take turns with the marks,
    // which keep their order.
    const arrivals = arrivalsAt(page.service)
    expect(arrivals.slice(0, 4)).toEqual(['GET_TRADES_SOLD_NEW', 'pictures A1', 'pictures A2', 'pictures A3'])
    expect(pictureLists(arrivals).slice(3)).toEqual(['pictures A4', 'pictures A5'])
    expect(page.service.of('DOWNLOAD_ORDER_PIC').map((request) => request.data.tid)).toEqual(['M1', 'M2', 'M3'])
  })

  it('stop when the page is left', async () => {
    const page = await slowPictures({
      GET_TRADES_SOLD_NEW: () => ok({ order_list: tradesOf(['A1', 'A2', 'A3']), total_num: 3 }),
    })
    await vi.waitFor(() => expect(pictureLists(page.arrivals())).toEqual(['pictures A1']))
    page.wrapper.unmount()
    await page.answerPictures()
    await new Promise((resolve) => setTimeout(resolve, 50))
    await flushPromises()
    expect(pictureLists(page.arrivals())).toEqual(['pictures A1'])
  })
})
