import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { installFakeFs, type FakeFs } from '@/services/files/__tests__/fakeFs'
import { failedExchange, replyWith, scriptOrderService, actionOf, type SentExchange } from '@/services/orderService/__tests__/fakeOrderService'
import { TcpClient, type NativeReply } from '@/services/orderService/tcpClient'
import { TcpConnectionManager } from '@/services/orderService/connectionManager'
import { TcpSession } from '@/services/orderService/tcpSession'
import { TokenScrambler } from '@/services/tokenScrambler'
import { useAccountStore } from '@/stores/account'
import { TokenRefreshService } from '../tokenRefreshService'
import { captureConsole } from '@/__tests__/captureConsole'

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0)
const MINUTE = 60_000
const ISSUED = { expires_in: 7200, app_key: 'ak-new', access_token: 'at-new', refresh_token: 'rt-new', token_type: 'Bearer' }

let native: FakeNative
let disk: FakeFs
let lines: string[]
let sent: SentExchange[]
let answer: (exchange: SentExchange) => NativeReply

function commands() {
  return sent.filter((exchange) => !actionOf(exchange)).map((exchange) => JSON.parse(exchange.request_data!))
}

function service() {
  const manager = new TcpConnectionManager(new TcpClient())
  return new TokenRefreshService(useAccountStore(), () => new TcpSession({ host: '127.0.0.1', port: 9000, connectionKey: 'tokenRefreshService' }, manager))
}

async function saveAged(nick: string, age: number, extra: Record<string, unknown> = {}) {
  vi.setSystemTime(NOW - age)
  await useAccountStore().updateAccountToken(nick, { nick, type: 'tb', lastLoginTime: NOW - age, app_key: 'ak', access_token: `at-${nick}`, refresh_token: `rt-${nick}`, ...extra })
  vi.setSystemTime(NOW)
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW })
  native = installFakeNative()
  native.answer('plugin:path|resolve_directory', () => '/home/u/.local/share/app')
  disk = installFakeFs(native)
  localStorage.clear()
  setActivePinia(createPinia())
  answer = () => replyWith({ data: { success: true, data: { token: ISSUED } } })
  sent = scriptOrderService(native, (exchange) => (actionOf(exchange) ? replyWith({}, 'c-1') : answer(exchange)))
  lines = captureConsole().lines
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  native.uninstall()
})

describe('checkAndRefreshTokens', () => {
  it('refreshes in the last 15 minutes only; fine and expired accounts are only logged', async () => {
    await saveAged('soon', 110 * MINUTE)
    await saveAged('fine', 100 * MINUTE)
    await saveAged('gone', 125 * MINUTE)
    const refresher = service()
    lines.length = 0
    await refresher.checkAndRefreshTokens()
    expect(commands()).toEqual([{ command: 'REFRESH_TOKEN', data: { refresh_token: 'rt-soon', app_key: 'ak' } }])
    expect(lines).toEqual(
      expect.arrayContaining([
        '🔄 账号 soon 即将过期，剩余10分钟，开始刷新...',
        '✅ 账号 soon token刷新成功',
        '✅ 账号 fine 正常，剩余20分钟',
        '⚠️ 账号 gone 已过期',
        '📊 Token检查完成: 1个已刷新，0个失败',
      ]),
    )
    const stored = (disk.json('kvt_data/accounts.json') as { currentAccount: Record<string, Record<string, unknown>> }).currentAccount.soon_tb!
    expect(TokenScrambler.decrypt(stored.access_token as string)).toBe('at-new')
    expect(TokenScrambler.decrypt(stored.refresh_token as string)).toBe('rt-new')
    expect(stored).toMatchObject({ lastLoginTime: NOW, app_key: 'ak-new', refresh_token_encrypted: true })
    expect(useAccountStore().accounts.soon_tb).toMatchObject({ access_token: 'at-new', lastLoginTime: NOW })
    expect(lines.join('\n')).not.toMatch(/at-|rt-/)
  })

  it.each([
    ['a refusal', () => replyWith({ data: { success: false, errorMessage: 'refresh_token 已失效' } }), '❌ 账号 a token刷新失败: refresh_token 已失效'],
    ['a lost connection', () => failedExchange('连接已断开'), '❌ 账号 a token刷新失败: 刷新失败'],
    ['a success without a token', () => replyWith({ data: { success: true, data: {} } }), '❌ 账号 a token刷新失败: 刷新失败'],
    [
      'a success whose token has no access token',
      () => replyWith({ data: { success: true, data: { token: { expires_in: 7200, app_key: 'ak-new', token_type: 'Bearer' } } } }),
      '❌ 账号 a token刷新失败: 刷新失败',
    ],
  ])('counts %s as a failure and keeps the old tokens', async (_what, reply, line) => {
    await saveAged('a', 110 * MINUTE)
    const before = disk.json('kvt_data/accounts.json')
    answer = reply
    await service().checkAndRefreshTokens()
    expect(lines).toContain(line)
    expect(lines).toContain('📊 Token检查完成: 0个已刷新，1个失败')
    expect(useAccountStore().accounts.a_tb).toMatchObject({ access_token: 'at-a', refresh_token: 'rt-a' })
    expect(disk.json('kvt_data/accounts.json')).toEqual(before)
  })

  it('counts an account without a refresh token as failed and sends nothing', async () => {
    await saveAged('a', 110 * MINUTE, { refresh_token: '' })
    await service().checkAndRefreshTokens()
    expect(commands()).toEqual([])
    expect(lines).toContain('❌ 账号 a 没有refresh_token')
    expect(lines).toContain('📊 Token检查完成: 0个已刷新，1个失败')
  })

  it('with no accounts only says so', async () => {
    await service().checkAndRefreshTokens()
    expect(lines).toEqual(['🔍 检查token过期情况...', '📭 没有需要检查的账号'])
  })
})

describe('timing', () => {
  it('checks about a second after init, then every five minutes, until stopped', async () => {
    const refresher = service()
    const check = vi.spyOn(refresher, 'checkAndRefreshTokens')
    const started = refresher.init()
    await vi.advanceTimersByTimeAsync(999)
    expect(check).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await started
    expect(check).toHaveBeenCalledTimes(1)
    expect(lines).toContain('⏰ Token自动刷新已启动，每5分钟检查一次')
    await vi.advanceTimersByTimeAsync(5 * MINUTE)
    expect(check).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(5 * MINUTE)
    expect(check).toHaveBeenCalledTimes(3)
    refresher.stopAutoRefresh()
    await vi.advanceTimersByTimeAsync(20 * MINUTE)
    expect(check).toHaveBeenCalledTimes(3)
    expect(lines).toContain('🛑 Token自动刷新已停止')
  })

  it('refreshes an account that enters its last 15 minutes at the next check', async () => {
    await saveAged('a', 100 * MINUTE)
    const refresher = service()
    const started = refresher.init()
    await vi.advanceTimersByTimeAsync(1_000)
    await started
    expect(commands()).toEqual([])
    await vi.advanceTimersByTimeAsync(5 * MINUTE)
    await vi.waitFor(() => expect(commands()).toHaveLength(1))
    refresher.stopAutoRefresh()
  })
})
