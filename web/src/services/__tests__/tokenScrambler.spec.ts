import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TokenScrambler } from '@/services/tokenScrambler'

const DEVICE_ID = 'device_abc123xyz_mj5k2z1c'
const hex = (bytes: Uint8Array) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')

let errors: unknown[][]

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('device_id', DEVICE_ID)
  errors = []
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => {
    errors.push(values)
  })
})

afterEach(() => vi.restoreAllMocks())

describe('TokenScrambler', () => {
  it('builds the key from the device id and the salt by the fixed rule', () => {
    expect(TokenScrambler.salt).toHaveLength(27)
    // Computed independently of this code; a change of hash, multiplier or salt shows here.
    expect(hex(TokenScrambler.generateKey(DEVICE_ID + TokenScrambler.salt))).toBe(
      '9d4effb06112c37425d68738e99a4bfcad5e0fc07122d38435e69748f9aa5b0c',
    )
    expect(TokenScrambler.generateKey('')).toEqual(Uint8Array.from({ length: 32 }, (_, i) => (i * TokenScrambler.multiplier) % 256))
  })

  it.each([
    ['店铺令牌-abc', 'ePRoWfKoJ8+BMQ60xPspnw=='],
    ['at-123', '/DrSgVMh'],
  ])('scrambles %s to a known text', (plain, scrambled) => {
    expect(TokenScrambler.encrypt(plain)).toBe(scrambled)
    expect(TokenScrambler.decrypt(scrambled)).toBe(plain)
  })

  it.each(['中文店铺：小二', 'a'.repeat(100), 'x', '🙂 emoji'])('round-trips %s', (text) => {
    const scrambled = TokenScrambler.encrypt(text)
    expect(scrambled).not.toContain(text)
    expect(TokenScrambler.decrypt(scrambled)).toBe(text)
  })

  it.each(['', undefined, null])('returns %j unchanged both ways', (value) => {
    expect(TokenScrambler.encrypt(value)).toBe(value)
    expect(TokenScrambler.decrypt(value)).toBe(value)
  })

  it('returns text that is not Base64 unchanged and logs the failure', () => {
    expect(TokenScrambler.decrypt('not base64 !!')).toBe('not base64 !!')
    expect(errors.map((line) => line[0])).toEqual(['解密失败:'])
    expect(JSON.stringify(errors)).not.toContain('not base64')
  })

  it('creates a device id on first use and keeps it', () => {
    localStorage.clear()
    const id = TokenScrambler.getDeviceId()
    expect(id).toMatch(/^device_[0-9a-z]{1,9}_[0-9a-z]+$/)
    expect(TokenScrambler.getDeviceId()).toBe(id)
    expect(localStorage.getItem('device_id')).toBe(id)
  })

  it('a different device id yields unusable text, not an error', () => {
    const scrambled = TokenScrambler.encrypt('secret-token')
    localStorage.setItem('device_id', 'device_other_1')
    expect(TokenScrambler.decrypt(scrambled)).not.toBe('secret-token')
    expect(errors).toEqual([])
  })
})
