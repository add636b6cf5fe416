import { describe, expect, it, vi } from 'vitest'
import { archiveNameOf, fitFileName, itemArchiveNameOf } from '../archiveNames'

const bytes = (text: string) => new TextEncoder().encode(text).length

describe('archiveNameOf', () => {
  it.each([
    ['SKU pairs', [{ oid: 1, sku_properties_name: 'a:b;c:d' }], 'N_T_a_b;cd'],
    [
      'text items with and without a key, design and template left out',
      [
        {
          oid: 1,
          customization: JSON.stringify({
            text: [
              { id: 'name', key: '名字', content: '小明' },
              { id: 'n2', content: '祝福：生日快乐' },
              { id: 'design', key: 'x', content: 'y' },
              { id: 'template', content: 't' },
              { id: 'empty' },
            ],
          }),
        },
      ],
      'N_T_名字_小明_祝福_生日快乐',
    ],
    [
      'a key without content, or content null, adds nothing; an empty content keeps its key',
      [
        {
          oid: 1,
          customization: JSON.stringify({
            text: [
              { id: 'a', key: '刻字' },
              { id: 'b', key: '字体', content: null },
              { id: 'c', content: null },
              { id: 'd', key: '颜色', content: '' },
              { id: 'e', key: '尺码', content: 'L' },
            ],
          }),
        },
      ],
      'N_T_颜色__尺码_L',
    ],
    ['forbidden characters', [{ oid: 1, sku_properties_name: '尺寸:<a>/"b"|*?' }], 'N_T_尺寸_ab'],
  ])('%s', (_what, orders, name) => {
    expect(archiveNameOf({ tid: 'T', buyer_nick: 'N', orders })).toBe(name)
  })

  it('ignores a customisation that does not parse', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(archiveNameOf({ tid: 1, buyer_nick: 'b', orders: [{ customization: '{' }] })).toBe('b_1')
    expect(spy.mock.calls[0][0]).toBe('Failed to parse customization for image name:')
    spy.mockRestore()
  })

  it('names a sub-order archive by its oid and only its own pieces', () => {
    const trade = { tid: 'T', buyer_nick: 'N', orders: [{ oid: 'O1', sku_properties_name: 'a:1' }, { oid: 'O2', sku_properties_name: 'b:2' }] }
    expect(itemArchiveNameOf(trade, 'O2')).toBe('N_T_O2_b_2')
    expect(itemArchiveNameOf(trade, 'none')).toBe('N_T_none')
  })
})

describe('fitFileName', () => {
  it.each([
    ['short names unchanged', '订单_123', '订单_123'],
    ['control characters removed', 'a\u0000b\u001fc\td', 'abcd'],
  ])('%s', (_what, name, fitted) => {
    expect(fitFileName(name, '.zip')).toBe(fitted)
  })

  it.each([
    ['Chinese', '定'.repeat(200)],
    ['emoji', '😀'.repeat(100)],
    ['mixed', 'a定😀'.repeat(60)],
  ])('cuts long %s texts at a whole character within 255 bytes with extension and suffix', (_what, name) => {
    const fitted = fitFileName(name, '.zip')
    expect(bytes(`${fitted}(9999).zip`)).toBeLessThanOrEqual(255)
    expect(name.startsWith(fitted)).toBe(true)
    expect(fitted).not.toMatch(/[\uD800-\uDBFF]$/)
    expect(bytes(`${fitted}(9999).zip`)).toBeGreaterThan(255 - 4)
  })
})
