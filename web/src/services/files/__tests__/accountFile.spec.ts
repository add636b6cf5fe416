import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { TokenScrambler } from '@/services/tokenScrambler'
import { deleteAccountEntry, loadAccountList, readAccountKeys, readAccounts, readAccountsFile, saveAccount, scrambleTokens, unscrambleTokens } from '../accountFile'
import { installFakeFs, type FakeFs } from './fakeFs'
import { useDamagedFileWarnings } from '@/composables/useDamagedFileWarnings'
import { captureConsole } from '@/__tests__/captureConsole'
import { loadFeedback } from '@/composables/feedback'

// The messages are a chunk of their own; loaded here once, a warning shows within a flush.
beforeAll(async () => {
  await loadFeedback()
})

const FILE = 'kvt_data/accounts.json'

let native: FakeNative
let disk: FakeFs
let lines: string[]

function record(extra: Record<string, unknown> = {}) {
  return {
    nick: '小店',
    token: 'code-1',
    type: 'tb',
    seller_id: '99',
    expires_in: 86400,
    app_key: 'ak',
    access_token: 'at-1',
    refresh_token: 'rt-1',
    token_type: 'Bearer',
    lastLoginTime: 1,
    ...extra,
  }
}

beforeEach(() => {
  native = installFakeNative()
  native.answer('plugin:path|resolve_directory', () => '/home/u/.local/share/app')
  disk = installFakeFs(native)
  localStorage.clear()
  localStorage.setItem('device_id', 'device_fixed_1')
  lines = captureConsole().lines
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

describe('readAccountsFile', () => {
  it('creates a missing file with no accounts, and its folder', async () => {
    expect(await readAccountsFile()).toEqual({ currentAccount: {} })
    expect(disk.files.get(FILE)).toBe('{\n  "currentAccount": {}\n}')
    expect(disk.folders.has('kvt_data')).toBe(true)
    expect(lines).toContain('账号文件不存在，创建新文件')
  })

  it.each([
    ['blank', '  \n', false, { currentAccount: {} }],
    ['damaged', '{"currentAccount": {', false, { currentAccount: {} }],
    ['not UTF-8', '{"currentAccount":{"a_tb":{"nick":"a"}}}', true, { currentAccount: {} }],
    ['valid', '{"currentAccount":{"a_tb":{"nick":"a"}}}', false, { currentAccount: { a_tb: { nick: 'a' } } }],
  ])('reads a %s file without writing it', async (_what, text, notText, expected) => {
    disk.files.set(FILE, text)
    if (notText) disk.notText.add(FILE)
    const toasts = document.querySelectorAll('.el-message--warning').length
    expect(await readAccountsFile()).toEqual(expected)
    expect(disk.files.get(FILE)).toBe(text)
    expect(document.querySelectorAll('.el-message--warning')).toHaveLength(toasts)
  })
})

describe('saveAccount', () => {
  it('stores the record under the main nick, tokens scrambled and flagged, in order', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000)
    const withoutType: Record<string, unknown> = record({ nick: '小店:客服A' })
    delete withoutType.type
    await saveAccount('小店:客服A', withoutType as { nick: string })
    const stored = (disk.json(FILE) as { currentAccount: Record<string, Record<string, unknown>> }).currentAccount
    expect(Object.keys(stored)).toEqual(['小店_tb'])
    const entry = stored['小店_tb']!
    expect(Object.keys(entry)).toEqual([
      'nick', 'token', 'seller_id', 'expires_in', 'app_key', 'access_token', 'refresh_token', 'token_type', 'lastLoginTime',
      'access_token_encrypted', 'refresh_token_encrypted', 'token_encrypted',
    ])
    expect(entry).toMatchObject({ nick: '小店:客服A', lastLoginTime: 1_700_000_000_000, access_token_encrypted: true })
    for (const member of ['access_token', 'refresh_token', 'token']) {
      expect(entry[member]).not.toBe(record()[member as 'token'])
      expect(TokenScrambler.decrypt(entry[member] as string)).toBe(record()[member as 'token'])
    }
    expect(disk.files.get(FILE)).not.toMatch(/at-1|rt-1|code-1/)
    expect(lines.join('\n')).not.toMatch(/at-1|rt-1|code-1/)
  })

  it('leaves an empty refresh token unscrambled and unflagged', async () => {
    await saveAccount('a', record({ nick: 'a', refresh_token: '' }))
    const entry = (disk.json(FILE) as { currentAccount: Record<string, Record<string, unknown>> }).currentAccount.a_tb!
    expect(entry.refresh_token).toBe('')
    expect('refresh_token_encrypted' in entry).toBe(false)
  })

  it.each([
    ['not JSON', '{"currentAccount": {"old_tb": ', false],
    ['not UTF-8', '{"currentAccount": {"old_tb": {"nick": "old"}}}', true],
  ])('keeps a file that is %s aside under a dated sibling name and warns once, then writes', async (_what, text, notText) => {
    disk.files.set(FILE, text)
    if (notText) disk.notText.add(FILE)
    const stopWarnings = useDamagedFileWarnings()
    const toastsBefore = document.querySelectorAll('.el-message--warning').length
    await saveAccount('a', record({ nick: 'a' }))
    const kept = [...disk.files.keys()].filter((name) => name !== FILE)
    expect(kept).toHaveLength(1)
    expect(kept[0]).toMatch(/^kvt_data\/accounts\.damaged-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/)
    expect(disk.files.get(kept[0]!)).toBe(text)
    expect(disk.notText.has(kept[0]!)).toBe(notText)
    expect(Object.keys((disk.json(FILE) as { currentAccount: object }).currentAccount)).toEqual(['a_tb'])
    const toasts = document.querySelectorAll('.el-message--warning')
    expect(toasts).toHaveLength(toastsBefore + 1)
    expect(toasts[toasts.length - 1]?.textContent).toContain(kept[0]!)
    stopWarnings()
  })

  it('rejects and writes nothing when the file cannot be read, or its copy cannot be kept', async () => {
    disk.files.set(FILE, 'precious')
    disk.failRead.set(FILE, 'failed to open file: Permission denied')
    await expect(saveAccount('a', record({ nick: 'a' }))).rejects.toThrow('Permission denied')
    expect(disk.files.get(FILE)).toBe('precious')

    disk.failRead.clear()
    native.answer('plugin:fs|write_text_file', () => {
      throw 'disk full'
    })
    await expect(saveAccount('a', record({ nick: 'a' }))).rejects.toBe('disk full')
    expect(disk.files.get(FILE)).toBe('precious')
    expect(lines.filter((line) => line.startsWith('保存账号数据失败:'))).toHaveLength(2)
  })

  it('two saves made together both reach the file', async () => {
    // Each save reads and writes the whole file through several native calls; run side by
    // side they would both start from the same file and the later write would drop the other.
    await Promise.all([saveAccount('a', record({ nick: 'a' })), saveAccount('b', record({ nick: 'b', type: 'dy' }))])
    expect(Object.keys((disk.json(FILE) as { currentAccount: object }).currentAccount)).toEqual(['a_tb', 'b_dy'])
  })
})

describe('loadAccountList', () => {
  it('descrambles tokens, fills defaults and skips keys without a nick', async () => {
    const scrambled = scrambleTokens(record({ nick: 'a', token_type: undefined, token: '' }))
    disk.files.set(FILE, JSON.stringify({ currentAccount: { a_tb: scrambled, _tb: scrambled, b_tb: null } }))
    const list = await loadAccountList()
    expect(Object.keys(list)).toEqual(['a_tb'])
    expect(list.a_tb).toMatchObject({ access_token: 'at-1', refresh_token: 'rt-1', token: '', token_type: 'Bearer', access_token_encrypted: true })
  })

  it('is empty for a damaged file', async () => {
    disk.files.set(FILE, 'not json')
    expect(await loadAccountList()).toEqual({})
    expect(lines.some((line) => line.startsWith('读取账号数据失败:'))).toBe(true)
  })
})

describe('readAccounts', () => {
  it('gives every stored entry as the file has it, tokens descrambled and unflagged', async () => {
    const scrambled = scrambleTokens(record({ nick: 'a' }))
    disk.files.set(FILE, JSON.stringify({ currentAccount: { a_tb: scrambled, _tb: scrambled, b_tb: null } }))
    const accounts = await readAccounts()
    expect(Object.keys(accounts)).toEqual(['a_tb', '_tb', 'b_tb'])
    expect(accounts.a_tb).toEqual(record({ nick: 'a' }))
    expect(accounts.b_tb).toBeNull()
  })
})

describe('deleteAccountEntry', () => {
  it('removes a present key and leaves the file untouched for an absent one', async () => {
    await saveAccount('a', record({ nick: 'a' }))
    await saveAccount('b', record({ nick: 'b' }))
    const before = disk.files.get(FILE)
    await deleteAccountEntry('nobody_tb')
    expect(disk.files.get(FILE)).toBe(before)
    await deleteAccountEntry('a_tb')
    expect(Object.keys((disk.json(FILE) as { currentAccount: object }).currentAccount)).toEqual(['b_tb'])
  })

  it('never writes over a damaged file', async () => {
    disk.files.set(FILE, '{broken')
    expect(await deleteAccountEntry('a_tb')).toBe(true)
    expect(disk.files.get(FILE)).toBe('{broken')
  })
})

it('unscrambleTokens undoes scrambleTokens and drops the flags', () => {
  expect(unscrambleTokens(scrambleTokens(record()))).toEqual(record())
})

describe('readAccountKeys', () => {
  it.each([
    ['an absent file', undefined, []],
    ['a blank file', '  \n', []],
    ['keys with a nick and a record', '{"currentAccount": {"a_tb": {"nick": "a"}, "_tb": {"nick": ""}, "b_dy": null, "c_jd": {"nick": "c"}}}', ['a_tb', 'c_jd']],
    ['a file without accounts', '{"other": 1}', []],
  ])('reads %s without writing anything', async (_what, text, keys) => {
    if (text !== undefined) disk.files.set(FILE, text)
    const before = new Map(disk.files)
    expect(await readAccountKeys()).toEqual(keys)
    expect(disk.files).toEqual(before)
    expect(disk.folders.size).toBe(0)
  })

  it.each([
    ['text that is no JSON', '{"currentAccount": {'],
    ['JSON that is no accounts file', '{"currentAccount": []}'],
  ])('rejects %s and leaves the file alone', async (_what, text) => {
    disk.files.set(FILE, text)
    await expect(readAccountKeys()).rejects.toThrow()
    expect([...disk.files]).toEqual([[FILE, text]])
  })
})
