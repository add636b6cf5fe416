import { describe, expect, it } from 'vitest'
import { countdownOf, countdownText, intervalMinutes, isQueueable, isTokenExpired, pageBatches, tradesWithCompletedArchive } from '../autoDownloadRules'

const NOW = 1_800_000_000_000
const withTemplate = { customization: JSON.stringify({ text: [{ id: 'template', content: 't' }] }) }
const withoutTemplate = { customization: JSON.stringify({ text: [{ id: 'name', content: 'x' }] }) }

describe('isTokenExpired', () => {
  it.each([
    ['expires_in 0', { lastLoginTime: NOW - 1000, expires_in: 0 }, true],
    ['no login time', { expires_in: 7200 }, true],
    ['within its lifetime', { lastLoginTime: NOW - 1000, expires_in: 7200 }, false],
    ['past its lifetime', { lastLoginTime: NOW - 7201_000, expires_in: 7200 }, true],
    ['lifetime as text', { lastLoginTime: NOW - 1000, expires_in: '7200' }, false],
  ])('%s', (_what, account, expired) => {
    expect(isTokenExpired(account, NOW)).toBe(expired)
  })
})

describe('isQueueable', () => {
  const base = { orders: [withTemplate], imgzip: true, imgdownload: false, c2btype: 'kvt' }
  it.each([
    ['a packed, undownloaded kvt trade with a template', base, true],
    ['imgdownload missing', { ...base, imgdownload: undefined }, true],
    ['already downloaded', { ...base, imgdownload: true }, false],
    ['not packed', { ...base, imgzip: false }, false],
    ['another tool', { ...base, c2btype: 'prelvand' }, false],
    ['no sub-orders', { ...base, orders: [] }, false],
    ['template only in the first sub-order', { ...base, orders: [withTemplate, withoutTemplate] }, false],
    ['template in the last sub-order', { ...base, orders: [withoutTemplate, withTemplate] }, true],
    ['a customisation that does not parse', { ...base, orders: [{ customization: '{' }] }, false],
  ])('%s', (_what, trade, queued) => {
    expect(isQueueable(trade)).toBe(queued)
  })
})

describe('pageBatches', () => {
  it.each([
    [0, []],
    [50, []],
    [120, [[2, 3]]],
    [250, [[2, 3, 4], [5]]],
    [351, [[2, 3, 4], [5, 6, 7], [8]]],
  ])('%s trades', (total, batches) => {
    expect(pageBatches(total)).toEqual(batches)
  })
})

describe('countdowns', () => {
  it.each([
    [61_500, '1分1秒'],
    [59_000, '59秒'],
    [0, '即将执行...'],
    [-5000, '即将执行...'],
  ])('%s ms left reads %s', (left, text) => {
    const interval = 30 * 60_000
    expect(countdownText(countdownOf('k', NOW - interval + left, interval, NOW))).toBe(text)
  })

  it('reads "未运行" without a countdown, and 0 or missing intervals are 30 minutes', () => {
    expect(countdownText(null)).toBe('未运行')
    expect(intervalMinutes(0)).toBe(30)
    expect(intervalMinutes(undefined)).toBe(30)
    expect(intervalMinutes(5)).toBe(5)
  })
})

describe('tradesWithCompletedArchive', () => {
  it('takes completed archives only, by trade id as text', () => {
    const history = [
      { orderId: 1, fileName: 'b_1.zip', status: 'Completed' },
      { orderId: '2', fileName: 'b_2.zip', status: 'Completed' },
      { orderId: 3, fileName: '订单.xlsx', status: 'Completed' },
      { orderId: 4, fileName: 'b_4.zip', status: { Error: '404' } },
      { fileName: 'x.zip', status: 'Completed' },
      { orderId: null, fileName: 'y.zip', status: 'Completed' },
    ]
    expect([...tradesWithCompletedArchive(history)]).toEqual(['1', '2'])
    expect(tradesWithCompletedArchive([]).size).toBe(0)
  })
})
