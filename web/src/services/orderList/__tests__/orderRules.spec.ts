import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  copiedAddress,
  decryptedAddress,
  flagColour,
  hasVirtualNumber,
  isEmptyCustomisation,
  isOldEnough,
  isPackable,
  isRefundable,
  maskedAddress,
  nextExpanded,
  packingColumn,
  refundText,
  sheetState,
  shownReceiverAddress,
  shownReceiverName,
  skuLines,
  statusText,
  toolColumn,
  visibleTexts,
} from '../orderRules'
import { prepareTrade } from '../prepareTrade'
import type { DecryptedReceiver, TradeRecord } from '../tradeRecord'
import { customisation, pictured, subOrder, trade } from './tradeFixtures'

const row = (overrides: Partial<TradeRecord> = {}) => prepareTrade(trade(overrides))

/** A local time text `seconds` before the fake clock's now. */
function createdAgo(seconds: number): string {
  const moment = new Date(Date.now() - seconds * 1000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${moment.getFullYear()}-${two(moment.getMonth() + 1)}-${two(moment.getDate())} ${two(moment.getHours())}:${two(moment.getMinutes())}:${two(moment.getSeconds())}`
}

afterEach(() => {
  vi.useRealTimers()
})

describe('texts and colours', () => {
  it.each([
    ['WAIT_SELLER_SEND_GOODS', '等待卖家发货'],
    ['TRADE_BUYER_SIGNED', '买家已签收（货到付款专用）'],
    ['FRONT_PAID_FINAL_PAID', '（定金和尾款都付），对于这一类订单，需要安排发货'],
    ['NEW_STATUS_CODE', 'NEW_STATUS_CODE'],
    [undefined, ''],
  ])('status %s reads %s', (code, text) => {
    expect(statusText(code)).toBe(text)
  })

  it.each([
    ['WAIT_SELLER_AGREE', '买家已经申请退款，等待卖家同意'],
    ['SUCCESS', '退款成功'],
    ['SOMETHING_ELSE', 'SOMETHING_ELSE'],
    ['', ''],
    [undefined, ''],
  ])('refund status %s reads %s', (code, text) => {
    expect(refundText(code)).toBe(text)
  })

  it.each([
    [0, '#9f9f9f'],
    [1, '#FF0020'],
    [2, '#FFF14E'],
    [3, '#00FE52'],
    [4, '#0049E9'],
    [5, '#E700EB'],
    [undefined, '#9f9f9f'],
    [9, '#9f9f9f'],
  ])('flag %s is %s', (flag, colour) => {
    expect(flagColour(flag)).toBe(colour)
  })
})

describe('age, packing and refunds', () => {
  it.each([
    [200, false],
    [301, true],
  ])('a trade created %i s ago is old enough: %s', (seconds, old) => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 11, 16, 12, 0, 0))
    const created = createdAgo(seconds)
    expect(isOldEnough({ created })).toBe(old)
    const packable = row({ created, orders: [pictured(['http://127.0.0.1:18081/a.png?s=1'])] })
    expect(packingColumn(packable)).toEqual(old ? { kind: 'pack' } : { kind: 'none' })
    // The last block's " 图片打包 " has no age condition.
    expect(isPackable(packable)).toBe(true)
  })

  it.each([
    ['kvt, not packed, with pictures', { orders: [pictured(['p.png'])] }, true],
    ['already packed', { imgzip: true, orders: [pictured(['p.png'])] }, false],
    ['another tool', { c2btype: 'prelvand', orders: [pictured(['p.png'])] }, false],
    ['no pictures', { orders: [subOrder({ customization: customisation({ text: [{ id: 't', content: 'x' }] }) })] }, false],
    ['an empty picture list', { orders: [subOrder({ customization: customisation({ pic: [] }) })] }, false],
  ])('packable when %s: %s', (_what, overrides, packable) => {
    expect(isPackable(row(overrides as Partial<TradeRecord>))).toBe(packable)
  })

  it.each([
    ['WAIT_SELLER_SEND_GOODS', 'kvt', true],
    ['PAID_FORBID_CONSIGN', 'kvt', true],
    ['WAIT_BUYER_CONFIRM_GOODS', 'kvt', false],
    ['WAIT_SELLER_SEND_GOODS', 'prelvand', false],
  ])('refundable with %s and %s: %s', (status, c2btype, refundable) => {
    expect(isRefundable(row({ status, c2btype }))).toBe(refundable)
  })
})

describe('header columns', () => {
  const withTemplate = pictured(['p.png'])
  const withoutTemplate = subOrder({ customization: customisation({ text: [{ id: 't1', content: 'x' }] }) })

  it.each([
    ['kvt template trade, packed', { imgzip: true, orders: [withTemplate] }, { kind: 'export' }],
    ['kvt template trade, not packed', { orders: [withTemplate] }, { kind: 'none' }],
    ['kvt trade without template', { imgzip: true, orders: [withoutTemplate] }, { kind: 'text', text: '其他定制工具' }],
    ['prelvand trade', { c2btype: 'prelvand' }, { kind: 'text', text: '沐砚栖纹' }],
    ['another tool', { c2btype: 'other-tool' }, { kind: 'none' }],
  ])('tool column of a %s', (_what, overrides, column) => {
    expect(toolColumn(row(overrides as Partial<TradeRecord>))).toEqual(column)
  })

  it.each([
    ['kvt packed, not downloaded', { imgzip: true }, { kind: 'packed', downloaded: false }],
    ['kvt packed, downloaded', { imgzip: true, imgdownload: true }, { kind: 'packed', downloaded: true }],
    ['prelvand packed', { c2btype: 'prelvand', imgzip: true }, { kind: 'none' }],
  ])('packing column of a %s', (_what, overrides, column) => {
    expect(packingColumn(row(overrides as Partial<TradeRecord>))).toEqual(column)
  })

  it.each([
    ['no text trade', { kvt_text: false }, null],
    ['kvt text trade not packed: no "/"', { kvt_text: true, imgzip: false }, { slash: false, downloaded: false }],
    ['kvt text trade packed', { kvt_text: true, imgzip: true, exportmemo: true }, { slash: true, downloaded: true }],
    ['text trade of another tool', { kvt_text: true, c2btype: 'prelvand' }, { slash: true, downloaded: false }],
  ])('spreadsheet state of a %s', (_what, overrides, state) => {
    expect(sheetState(row(overrides as Partial<TradeRecord>))).toEqual(state)
  })

  it.each([
    ['kvt', false, true],
    ['kvt', true, false],
    ['prelvand', false, true],
    ['prelvand', true, true],
  ])('expanding a %s trade (expanded: %s) gives %s', (c2btype, isExpanded, next) => {
    expect(nextExpanded({ c2btype, isExpanded })).toBe(next)
  })
})

describe('customisation lines', () => {
  it('hides "template" and "design" items and warns only about a parsed empty customisation', () => {
    const parsed = { pic: [], text: [{ id: 'template', content: 'A' }, { id: 'design', content: 'B' }] }
    expect(visibleTexts(parsed)).toEqual([])
    expect(isEmptyCustomisation(parsed)).toBe(true)
    expect(isEmptyCustomisation({ text: [{ id: 't', content: '' }] })).toBe(false)
    expect(isEmptyCustomisation({ pic: [{ url: 'a' }] })).toBe(false)
    expect(isEmptyCustomisation(null)).toBe(false)
  })

  it('shows each SKU pair on its own line with a full-width colon', () => {
    expect(skuLines('颜色:玫瑰金;容量:350:ml')).toEqual(['颜色：玫瑰金', '容量：350:ml'])
    expect(skuLines(undefined)).toEqual([])
  })
})

describe('addresses', () => {
  const receiver: DecryptedReceiver = { name: '王小满', mobile: '13800001234-5678', city: '杭州市', district: '西湖区', address_detail: '文三路 90 号' }

  it.each([
    ['the whole masked receiver', {}, '王**  138****1234  杭州市西湖区文**路**号'],
    ['no mobile', { receiver_mobile: '' }, '王**  杭州市西湖区文**路**号'],
    ['no city: the district and address go too', { receiver_city: undefined }, '王**  138****1234'],
    ['no name', { receiver_name: '' }, ''],
  ])('masked form with %s', (_what, overrides, text) => {
    expect(maskedAddress(row(overrides))).toBe(text)
  })

  it.each([
    ['the whole masked receiver', {}, '王** 138****1234 杭州市西湖区文**路**号'],
    ['no mobile', { receiver_mobile: undefined }, '王** 杭州市西湖区文**路**号'],
    ['no city', { receiver_city: '' }, '王** 138****1234 西湖区文**路**号'],
  ])('copied text of %s', (_what, overrides, text) => {
    expect(copiedAddress(row(overrides))).toBe(text)
  })

  it('switches every form to the decrypted receiver while it is shown, and back', () => {
    const shown = { ...row(), userInfo: receiver, isVirtualAddress: true }
    expect(decryptedAddress(shown)).toBe('王小满  13800001234-5678  杭州市西湖区文三路 90 号')
    expect(shownReceiverAddress(shown)).toBe(decryptedAddress(shown))
    expect(shownReceiverName(shown)).toBe('王小满')
    expect(copiedAddress(shown)).toBe('王小满 13800001234-5678 杭州市西湖区文三路 90 号')
    expect(hasVirtualNumber(shown)).toBe(true)

    const hidden = { ...shown, isVirtualAddress: false }
    expect(shownReceiverAddress(hidden)).toBe('王**  138****1234  杭州市西湖区文**路**号')
    expect(shownReceiverName(hidden)).toBe('王**')
    expect(copiedAddress(hidden)).toBe('王** 138****1234 杭州市西湖区文**路**号')
    expect(hasVirtualNumber(hidden)).toBe(false)
    expect(decryptedAddress(row())).toBe('')
  })

  it('a decrypted mobile without "-" is no virtual number', () => {
    expect(hasVirtualNumber({ ...row(), userInfo: { ...receiver, mobile: '13800001234' }, isVirtualAddress: true })).toBe(false)
  })
})
