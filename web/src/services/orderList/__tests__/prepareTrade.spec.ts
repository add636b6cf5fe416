import { describe, expect, it, vi } from 'vitest'
import { prepareTrade } from '../prepareTrade'
import { customisation, pictured, subOrder, trade } from './tradeFixtures'

const TEMPLATE = { id: 'template', content: '模板' }
const TEXT = { id: 't1', key: '刻字', content: '福' }

describe('prepareTrade', () => {
  it('adds the row members and parses every customisation', () => {
    const record = trade({ orders: [pictured(['a.png']), subOrder({ oid: 'O2' })], extra: { kept: true } })
    const row = prepareTrade(record)
    expect(row).toMatchObject({ tid: 'T1', extra: { kept: true }, isExpanded: false, isVirtualAddress: false, userInfo: null })
    expect(row.orders?.map((order) => [order.oid, order.showVirtualPhoneTip, order.customImages])).toEqual([
      ['O1', false, []],
      ['O2', false, []],
    ])
    expect(row.orders?.[0]?.customizationData).toEqual({ pic: [{ url: 'a.png' }], text: [{ id: 'template', content: '模板A' }, { id: 't1', key: '刻字', content: '生日快乐' }] })
    expect(row.orders?.[1]?.customizationData).toBeNull()
    // The record itself is left as it was.
    expect(record.orders?.[0]).not.toHaveProperty('customImages')
  })

  it('leaves an unreadable customisation null and only logs it', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const row = prepareTrade(trade({ orders: [subOrder({ customization: '{not json' })] }))
    expect(row.orders?.[0]?.customizationData).toBeNull()
    expect(warn).toHaveBeenCalledWith('Failed to parse customization:', 'O1')
    warn.mockRestore()
  })

  it('keeps a trade without sub-orders without blocks', () => {
    expect(prepareTrade(trade({ orders: undefined })).orders).toBeUndefined()
    expect(prepareTrade(trade({ orders: [] })).orders).toEqual([])
  })

  it.each([
    ['one sub-order with a template item', [[TEMPLATE, TEXT]], true],
    ['the template first, a text list without one last', [[TEMPLATE], [TEXT]], false],
    ['a text list without one first, the template last', [[TEXT], [TEMPLATE]], true],
    ['the last sub-order without a text list', [[TEMPLATE], null], true],
    ['no text lists at all', [null], false],
  ])('tempType with %s', (_what, textLists, tempType) => {
    const orders = textLists.map((text, index) =>
      subOrder({ oid: `O${index}`, customization: customisation(text ? { pic: [], text } : { pic: [{ url: 'p.png' }] }) }),
    )
    expect(prepareTrade(trade({ orders })).tempType).toBe(tempType)
  })
})
