import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { installFakeFs, type FakeFs } from '@/services/files/__tests__/fakeFs'
import { TokenScrambler } from '@/services/tokenScrambler'
import { useAccountStore } from '../account'
import { captureConsole } from '@/__tests__/captureConsole'

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0)
const MINUTE = 60_000
const ACCOUNTS = 'kvt_data/accounts.json'
const CONFIG = 'kvt_data/download_config.json'

let native: FakeNative
let disk: FakeFs

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
  native = installFakeNative()
  native.answer('plugin:path|resolve_directory', () => '/home/u/.local/share/app')
  disk = installFakeFs(native)
  localStorage.clear()
  setActivePinia(createPinia())
  captureConsole()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  native.uninstall()
})

describe('account lifetime', () => {
  it.each([
    ['saved 1 h ago', { lastLoginTime: NOW - 60 * MINUTE }, false, false],
    ['saved 1 h 50 min ago', { lastLoginTime: NOW - 110 * MINUTE }, false, true],
    ['saved 2 h 1 min ago', { lastLoginTime: NOW - 121 * MINUTE }, true, false],
    ['started 2 h 1 min ago, never saved', { startTime: NOW - 121 * MINUTE }, true, false],
    ['without any time', {}, false, false],
  ])('an account %s: expired %s, about to expire %s', (_what, times, expired, expiring) => {
    const store = useAccountStore()
    const account = { nick: 'a', ...times }
    expect(store.isAccountExpired(account)).toBe(expired)
    expect(store.isAccountAboutToExpire(account)).toBe(expiring)
  })

  it('lists expiring and expired accounts from the loaded accounts', async () => {
    const store = useAccountStore()
    store.accounts = {
      a_tb: { nick: 'a', lastLoginTime: NOW - 110 * MINUTE },
      b_tb: { nick: 'b', lastLoginTime: NOW - 121 * MINUTE },
      c_tb: { nick: 'c', lastLoginTime: NOW },
    }
    expect(store.getExpiringAccounts.map((account) => account.nick)).toEqual(['a'])
    expect(store.getExpiredAccounts.map((account) => account.nick)).toEqual(['b'])
  })
})

describe('accounts', () => {
  it('loads, updates a sub-account under its main key, and deletes', async () => {
    const store = useAccountStore()
    await store.updateAccountToken('店:客服', { nick: '店:客服', type: 'tb', access_token: 'at-1', refresh_token: 'rt-1' })
    expect(await store.loadAccounts()).toBe(true)
    expect(Object.keys(store.accounts)).toEqual(['店_tb'])
    expect(store.accounts['店_tb']).toMatchObject({ nick: '店:客服', access_token: 'at-1', lastLoginTime: NOW })

    vi.setSystemTime(NOW + MINUTE)
    expect(await store.updateAccountToken('店:客服', { ...store.accounts['店_tb']!, access_token: 'at-2' })).toBe(true)
    expect(Object.keys(store.accounts)).toEqual(['店_tb'])
    expect(store.accounts['店_tb']).toMatchObject({ access_token: 'at-2', lastLoginTime: NOW + MINUTE })
    const onFile = (disk.json(ACCOUNTS) as { currentAccount: Record<string, { access_token: string }> }).currentAccount
    expect(Object.keys(onFile)).toEqual(['店_tb'])
    expect(TokenScrambler.decrypt(onFile['店_tb']!.access_token)).toBe('at-2')

    store.autoDownloadConfigs['店_tb'] = { autoDownloadEnabled: true }
    expect(await store.deleteAccount('店_tb')).toBe(true)
    expect(store.accounts).toEqual({})
    expect(store.autoDownloadConfigs).toEqual({})
    expect((disk.json(ACCOUNTS) as { currentAccount: object }).currentAccount).toEqual({})
  })

  it('reports a failed save as false', async () => {
    disk.failWrite.set(ACCOUNTS, 'disk full')
    const store = useAccountStore()
    expect(await store.updateAccountToken('a', { nick: 'a' })).toBe(false)
    expect(store.accounts).toEqual({})
  })

  it('getAccountObject puts nick, token, type and the times first and leaves the record alone', () => {
    const store = useAccountStore()
    const record = { seller_id: '1', nick: 'a', type: 'dy', lastLoginTime: 5 }
    expect(Object.keys(store.getAccountObject(record))).toEqual(['nick', 'token', 'type', 'startTime', 'lastLoginTime', 'seller_id'])
    expect(Object.keys(record)).toEqual(['seller_id', 'nick', 'type', 'lastLoginTime'])
  })
})

describe('automatic-download settings', () => {
  it('saves into the file, loads one section and all of them', async () => {
    const store = useAccountStore()
    expect(await store.saveAutoDownloadConfig('a_tb', { autoDownloadEnabled: true, refreshInterval: 15, defaultDownloadPath: '/d' })).toBe(true)
    expect((disk.json(CONFIG) as Record<string, unknown>).a_tb).toMatchObject({ autoDownloadEnabled: true, refreshInterval: 15, defaultDownloadPath: '/d' })
    expect(await store.loadAutoDownloadConfig('a_tb')).toEqual({ autoDownloadEnabled: true, refreshInterval: 15, defaultDownloadPath: '/d' })
    expect(await store.loadAllAutoDownloadConfigs()).toBe(true)
    expect(Object.keys(store.autoDownloadConfigs)).toEqual(['default', 'a_tb'])
    const account = { nick: 'a', type: 'tb' }
    expect(store.getAccountAutoDownloadStatus(account)).toBe(true)
    expect(store.hasValidAutoDownloadConfig(account)).toBe(true)
    expect(store.getAutoDownloadEnabledAccounts).toEqual([])
    store.accounts = { a_tb: account }
    expect(store.getAutoDownloadEnabledAccounts).toEqual([account])
  })

  it('keeps the settings of every section without its history', async () => {
    const store = useAccountStore()
    const history = [{ id: 'h1', status: 'Completed' }]
    disk.files.set(CONFIG, JSON.stringify({ a_tb: { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/d', history } }))
    expect(await store.loadAllAutoDownloadConfigs()).toBe(true)
    expect(store.autoDownloadConfigs.a_tb).toEqual({ autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/d' })
    expect(store.getAccountAutoDownloadInterval({ nick: 'a', type: 'tb' })).toBe(5)
    expect((disk.json(CONFIG) as Record<string, { history: unknown }>).a_tb.history).toEqual(history)
  })

  it('answers 30 minutes for an account without a section', () => {
    expect(useAccountStore().getAccountAutoDownloadInterval({ nick: 'x' })).toBe(30)
  })

  it('keeps the previous settings in memory when the file cannot be written', async () => {
    const store = useAccountStore()
    await store.saveAutoDownloadConfig('a_tb', { autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' })
    disk.failWrite.set(CONFIG, 'disk full')
    expect(await store.saveAutoDownloadConfig('a_tb', { autoDownloadEnabled: true, refreshInterval: 5, defaultDownloadPath: '/d' })).toBe(false)
    expect(store.autoDownloadConfigs.a_tb).toEqual({ autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' })
  })
})
