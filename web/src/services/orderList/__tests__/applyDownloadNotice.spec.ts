import { describe, expect, it } from 'vitest'
import { applyDownloadNotice } from '../applyDownloadNotice'
import { prepareTrade } from '../prepareTrade'
import { trade } from './tradeFixtures'

function rows() {
  return [prepareTrade(trade({ tid: '101' })), prepareTrade(trade({ tid: 102 })), prepareTrade(trade({ tid: '103' }))]
}

describe('applyDownloadNotice', () => {
  it('marks the pictures of the one trade of an "img" notice', () => {
    const shown = rows()
    expect(applyDownloadNotice(shown, { orderId: '102', type: 'img', timestamp: 1 })).toBe(1)
    expect(shown.map((row) => [row.imgdownload, row.exportmemo])).toEqual([
      [false, false],
      [true, false],
      [false, false],
    ])
  })

  it('marks the spreadsheet of every listed trade of a "temp" notice', () => {
    const shown = rows()
    expect(applyDownloadNotice(shown, { orderId: ['101', 102, '999'], type: 'temp', timestamp: 1 })).toBe(2)
    expect(shown.map((row) => [row.imgdownload, row.exportmemo])).toEqual([
      [false, true],
      [false, true],
      [false, false],
    ])
  })

  it('changes nothing for trades that are not on the page', () => {
    const shown = rows()
    expect(applyDownloadNotice(shown, { orderId: '404', type: 'img', timestamp: 1 })).toBe(0)
    expect(applyDownloadNotice(shown, { orderId: ['101'], type: 'img', timestamp: 1 })).toBe(0)
    expect(shown.every((row) => !row.imgdownload && !row.exportmemo)).toBe(true)
  })
})
