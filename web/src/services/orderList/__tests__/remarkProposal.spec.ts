import { describe, expect, it } from 'vitest'
import { prepareTrade } from '../prepareTrade'
import { proposedMemo, remarkDataFor } from '../remarkProposal'
import type { CustomText, TradeRecord } from '../tradeRecord'
import { customisation, trade } from './tradeFixtures'

const ACCOUNT = { accessToken: 'AT-1', nick: '云织小铺' }

function withTexts(text: CustomText[], overrides: Partial<TradeRecord> = {}) {
  return { seller_memo: '', customization: customisation({ text }), ...overrides }
}

describe('proposedMemo', () => {
  it.each([
    ['the trade memo first', { seller_memo: '已核对', customization: customisation({ text: [{ id: 'a', content: 'x' }] }) }, {}, '已核对'],
    ['nothing without memo or customisation', { seller_memo: '' }, {}, ''],
    ['a keyed item gives its whole content', withTexts([{ id: 'a', key: '刻字', content: '字体：楷体' }]), {}, '字体：楷体'],
    ['a label and value give the value', withTexts([{ id: 'a', content: '字体：楷体' }]), {}, '楷体'],
    ['the value ends at the next colon', withTexts([{ id: 'a', content: '字体：楷体：加粗' }]), {}, '楷体'],
    ['no colon gives the whole content', withTexts([{ id: 'a', content: '生日快乐' }]), {}, '生日快乐'],
    ['nothing after the colon gives the whole content', withTexts([{ id: 'a', content: '字体：' }]), {}, '字体：'],
    [
      'template items left out, joined by the separator',
      withTexts([
        { id: 'template', content: '模板：A' },
        { id: 'a', key: 'K', content: 'C' },
        { id: 'b', content: '名字：小满' },
      ]),
      { seller_remarks: '；' },
      'C；小满',
    ],
    ['"," when the seller has no separator', withTexts([{ id: 'a', content: 'x' }, { id: 'b', content: 'y' }]), {}, 'x,y'],
    [
      'the own separator even with a default flag of -1',
      withTexts([{ id: 'a', content: 'x' }, { id: 'b', content: 'y' }]),
      { seller_remarks: '|', seller_flag: -1 },
      'x|y',
    ],
  ])('%s', (_what, record, settings, memo) => {
    expect(proposedMemo(record, settings)).toEqual({ memo })
  })

  it('reports an unreadable customisation and proposes nothing', () => {
    expect(proposedMemo({ seller_memo: '', customization: '{oops' }, {})).toEqual({ memo: '', unreadable: true })
  })
})

describe('remarkDataFor', () => {
  it.each([
    ['the trade flag', { seller_flag: 4 }, { seller_flag: 2 }, 4, ','],
    ['the seller default for an unflagged trade', { seller_flag: 0 }, { seller_flag: 2, seller_remarks: '；' }, 2, '；'],
    ['grey without either', { seller_flag: 0 }, {}, 0, ','],
    ['"," sent for a default flag of -1', { seller_flag: 0 }, { seller_flag: -1, seller_remarks: '|' }, -1, ','],
  ])('%s', (_what, record, settings, flag, separator) => {
    const data = remarkDataFor(prepareTrade(trade(record)), settings, ACCOUNT, 'memo')
    expect(data).toEqual({ tid: 'T1', token: 'AT-1', user_nick: '云织小铺', seller_remarks: separator, flag, memo: 'memo' })
    expect(Object.keys(data)).toEqual(['tid', 'token', 'user_nick', 'seller_remarks', 'flag', 'memo'])
  })
})
