// Trade records as the order service sends them, for the order list's tests.
import type { Customisation, SubOrderRecord, TradeRecord } from '../tradeRecord'

export function customisation(value: Customisation): string {
  return JSON.stringify(value)
}

export function subOrder(overrides: Partial<SubOrderRecord> = {}): SubOrderRecord {
  return {
    oid: 'O1',
    pic_path: 'http://127.0.0.1:18081/items/mug.png',
    title: '定制刻字马克杯',
    sku_properties_name: '颜色:玫瑰金;容量:350ml',
    outer_sku_id: 'MUG-RG',
    price: '59.00',
    num: 1,
    refund_status: '',
    ...overrides,
  }
}

export function trade(overrides: Partial<TradeRecord> = {}): TradeRecord {
  return {
    tid: 'T1',
    created: '2026-12-10 09:15:00',
    buyer_nick: 't**小满',
    status: 'WAIT_SELLER_SEND_GOODS',
    c2btype: 'kvt',
    imgzip: false,
    imgdownload: false,
    kvt_text: false,
    exportmemo: false,
    seller_memo: '',
    seller_flag: 0,
    buyer_message: '请尽快发货',
    receiver_name: '王**',
    receiver_mobile: '138****1234',
    receiver_city: '杭州市',
    receiver_district: '西湖区',
    receiver_address: '文**路**号',
    orders: [subOrder()],
    ...overrides,
  }
}

/** A sub-order customised with pictures and a template text item. */
export function pictured(urls: string[], overrides: Partial<SubOrderRecord> = {}): SubOrderRecord {
  return subOrder({
    customization: customisation({
      pic: urls.map((url) => ({ url })),
      text: [
        { id: 'template', content: '模板A' },
        { id: 't1', key: '刻字', content: '生日快乐' },
      ],
    }),
    ...overrides,
  })
}
