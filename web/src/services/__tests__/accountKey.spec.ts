import { describe, expect, it } from 'vitest'
import { accountKeyOf } from '../accountKey'

describe('accountKey', () => {
  it.each([
    [{ nick: '织匣小店', type: 'dy' }, '织匣小店_dy'],
    [{ nick: '织匣小店:客服', type: 'jd' }, '织匣小店_jd'],
    [{ nick: 'a:b:c' }, 'a_tb'],
    [{ nick: 'shop', type: '' }, 'shop_tb'],
    [{}, '_tb'],
  ])('%j → %s', (record, key) => {
    expect(accountKeyOf(record)).toBe(key)
  })
})
