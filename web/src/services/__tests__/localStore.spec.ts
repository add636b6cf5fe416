import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  FALLBACK_DEVICE_ID,
  readCurrentAccount,
  readDeviceId,
  readFloatPosition,
  writeCurrentAccount,
} from '@/services/localStore'

const HOUR = 60 * 60 * 1000

beforeEach(() => {
  localStorage.clear()
  vi.restoreAllMocks()
})

describe('currentAccount', () => {
  it('is stored without the refresh token, the authorisation code and their flags', () => {
    writeCurrentAccount({
      nick: '店铺:客服',
      token: 'CODE',
      token_encrypted: true,
      access_token: 'AT',
      access_token_encrypted: true,
      refresh_token: 'RT',
      refresh_token_encrypted: true,
      type: 'tb',
    })
    expect(JSON.parse(localStorage.getItem('currentAccount')!)).toEqual({
      nick: '店铺:客服',
      access_token: 'AT',
      access_token_encrypted: true,
      type: 'tb',
    })
  })

  it.each([['not JSON', '{'], ['an array', '[1]'], ['a text', '"x"'], ['null', 'null']])('reads %s as none', (_what, text) => {
    localStorage.setItem('currentAccount', text)
    expect(readCurrentAccount()).toBeNull()
  })
})

describe('device_id', () => {
  it('is created once in its form and kept', () => {
    const id = readDeviceId()
    expect(id).toMatch(/^device_[0-9a-z]{1,9}_[0-9a-z]+$/)
    expect(readDeviceId()).toBe(id)
    expect(localStorage.getItem('device_id')).toBe(id)
  })

  it('falls back to a fixed id when storage cannot be used', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(readDeviceId()).toBe(FALLBACK_DEVICE_ID)
  })
})

describe('float_ball_window_position', () => {
  const now = 1_000_000_000_000
  it.each([
    ['719 hours old', { x: 10.4, y: 20.6, timestamp: now - 719 * HOUR }, { kind: 'valid', x: 10, y: 21 }],
    ['721 hours old', { x: 10, y: 20, timestamp: now - 721 * HOUR }, { kind: 'stale' }],
    ['without a timestamp', { x: 10, y: 20 }, { kind: 'stale' }],
    ['without numbers', { x: '10', y: 20, timestamp: now }, { kind: 'absent' }],
  ])('a position %s', (_what, saved, reading) => {
    localStorage.setItem('float_ball_window_position', JSON.stringify(saved))
    expect(readFloatPosition(now)).toEqual(reading)
  })

  it('unreadable and absent entries', () => {
    expect(readFloatPosition(now)).toEqual({ kind: 'absent' })
    localStorage.setItem('float_ball_window_position', '{')
    expect(readFloatPosition(now).kind).toBe('unreadable')
  })
})
