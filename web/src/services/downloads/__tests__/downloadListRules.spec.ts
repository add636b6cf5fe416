import { describe, expect, it } from 'vitest'
import { isFinished, isRunning, sizeText, statusLook, wasUnpacked } from '../downloadListRules'
import { statusName } from '../downloadTask'

describe('sizeText', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [null, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1_048_576, '1 MB'],
    [1_234_567, '1.18 MB'],
    [5 * 1024 ** 3, '5 GB'],
    [1_234_567_890, '1.15 GB'],
    [2 * 1024 ** 4, '2048 GB'],
  ])('%s → %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text)
  })
})

describe('status', () => {
  it.each([
    ['Pending', '等待中', true, false],
    ['Downloading', '下载中', true, false],
    ['Paused', '已暂停', true, false],
    ['Completed', '已完成', false, true],
    [{ Error: '404 Not Found' }, '下载失败', false, true],
    ['Cancelled', '已取消', false, true],
    ['pending', 'pending', false, false],
  ] as const)('%j reads %s', (status, text, running, finished) => {
    expect(statusLook(statusName(status)).text).toBe(text)
    expect(isRunning({ status })).toBe(running)
    expect(isFinished({ status })).toBe(finished)
  })

  it('colours the failed badge red and leaves unknown states plain', () => {
    expect(statusLook('Error')).toEqual({ text: '下载失败', background: '#fef0f0', color: '#f56c6c' })
    expect(statusLook('odd')).toEqual({ text: 'odd', background: '', color: '' })
  })
})

describe('wasUnpacked', () => {
  it.each([
    [true, '/d/1.zip', true],
    [true, '/d/1.ZIP', true],
    [true, '/d/1.xlsx', false],
    [false, '/d/1.zip', false],
  ])('autoZip %s, %s → %s', (autoZip, file_path, shown) => {
    expect(wasUnpacked({ autoZip, file_path })).toBe(shown)
  })
})
