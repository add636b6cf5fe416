import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { TcpClient } from '../tcpClient'
import { TcpConnectionManager } from '../connectionManager'
import { TcpSession } from '../tcpSession'
import { actionOf, failedExchange, replyWith, scriptOrderService, type SentExchange } from './fakeOrderService'

let native: FakeNative

beforeEach(() => {
  native = installFakeNative()
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

const ENDPOINT = { host: '127.0.0.1', port: 9000 }
const OK = { data: { success: true, data: {} } }

function session(manager: TcpConnectionManager, key = 'OrderTcp') {
  return new TcpSession({ ...ENDPOINT, connectionKey: key }, manager)
}

function summary(sent: SentExchange[]) {
  return sent.map((exchange) => [exchange.command, actionOf(exchange) ?? exchange.request_data, exchange.connection_id, exchange.read_timeout])
}

describe('TcpConnectionManager', () => {
  it('connects before the first request of a key, stores the record once, then reuses it', async () => {
    const sent = scriptOrderService(native, () => replyWith(OK, 'c-1'))
    const manager = new TcpConnectionManager(new TcpClient())
    const orders = session(manager)
    const first = await orders.send('{"command":"A"}')
    await orders.send('{"command":"B"}')
    expect(summary(sent)).toEqual([
      ['tcp_connect', 'connect', undefined, 10],
      ['tcp_send', '{"command":"A"}', 'c-1', 10],
      ['tcp_send', '{"command":"B"}', 'c-1', 10],
    ])
    expect(first.connectionInfo).toEqual({ id: 'c-1', key: 'OrderTcp', host: '127.0.0.1', port: 9000, usageCount: 1 })
    const stored = JSON.parse(localStorage.getItem('tcp_connection_OrderTcp')!)
    expect(stored).toMatchObject({ connectionId: 'c-1', key: 'OrderTcp', usageCount: 0, host: '127.0.0.1', port: 9000 })
    expect(typeof stored.storedAt).toBe('number')
    expect(manager.connections.get('OrderTcp')?.usageCount).toBe(2)
  })

  it('after a restart pings with the stored id and 3 s, and uses the stored record', async () => {
    localStorage.setItem(
      'tcp_connection_OrderTcp',
      JSON.stringify({ connectionId: 'old', host: '127.0.0.1', port: 9000, key: 'OrderTcp', createdAt: 1, lastUsed: 1, usageCount: 0, storedAt: 1 }),
    )
    const sent = scriptOrderService(native, () => replyWith(OK, 'old'))
    await session(new TcpConnectionManager(new TcpClient())).send('{"command":"A"}')
    expect(summary(sent)).toEqual([
      ['tcp_send', 'ping', 'old', 3],
      ['tcp_send', '{"command":"A"}', 'old', 10],
    ])
  })

  it('connects anew when the ping fails and replaces the stored copy', async () => {
    localStorage.setItem(
      'tcp_connection_OrderTcp',
      JSON.stringify({ connectionId: 'old', host: '127.0.0.1', port: 9000, key: 'OrderTcp', createdAt: 1, lastUsed: 1, usageCount: 0, storedAt: 1 }),
    )
    const sent = scriptOrderService(native, (exchange) =>
      actionOf(exchange) === 'ping' ? failedExchange('读取数据超时') : replyWith(OK, 'new'),
    )
    await session(new TcpConnectionManager(new TcpClient())).send('{"command":"A"}')
    expect(summary(sent).map(([command, what, id]) => [command, what, id])).toEqual([
      ['tcp_send', 'ping', 'old'],
      ['tcp_connect', 'connect', undefined],
      ['tcp_send', '{"command":"A"}', 'new'],
    ])
    expect(JSON.parse(localStorage.getItem('tcp_connection_OrderTcp')!).connectionId).toBe('new')
  })

  it('rejects with "连接失败: " and the native text when connecting fails, and keeps no record', async () => {
    scriptOrderService(native, () => failedExchange('TCP连接失败: Connection refused'))
    const manager = new TcpConnectionManager(new TcpClient())
    await expect(session(manager).send('{}')).rejects.toThrow('连接失败: TCP连接失败: Connection refused')
    expect(manager.connections.size).toBe(0)
    expect(localStorage.getItem('tcp_connection_OrderTcp')).toBeNull()
  })

  it('keeps the record when a request fails as an exchange', async () => {
    let calls = 0
    scriptOrderService(native, () => (++calls === 2 ? failedExchange('读取数据超时') : replyWith(OK, 'c')))
    const manager = new TcpConnectionManager(new TcpClient())
    const result = await session(manager).send('{}')
    expect(result).toMatchObject({ success: false, error: '读取数据超时' })
    expect(manager.connections.has('OrderTcp')).toBe(true)
  })

  it('shares one record between sessions of one key and keeps keys apart', async () => {
    const sent = scriptOrderService(native, () => replyWith(OK, 'c'))
    const manager = new TcpConnectionManager(new TcpClient())
    await session(manager, 'tokenRefreshService').send('1')
    await session(manager, 'tokenRefreshService').send('2')
    await session(manager, 'DownTcp').send('3')
    expect(sent.filter((exchange) => actionOf(exchange) === 'connect')).toHaveLength(2)
    expect([...manager.connections.keys()]).toEqual(['tokenRefreshService', 'DownTcp'])
  })

  it('closes a key through the native side and forgets it everywhere', async () => {
    scriptOrderService(native, () => replyWith(OK, 'c-9'))
    native.answer('tcp_close_connection', () => null)
    const manager = new TcpConnectionManager(new TcpClient())
    await session(manager).send('{}', { autoClose: true })
    expect(native.calls('tcp_close_connection')).toEqual([{ connectionId: 'c-9' }])
    expect(manager.connections.size).toBe(0)
    expect(localStorage.getItem('tcp_connection_OrderTcp')).toBeNull()
  })

  it('cleans up stored copies that are old or unreadable', () => {
    const now = Date.now()
    localStorage.setItem('tcp_connection_old', JSON.stringify({ connectionId: 'a', storedAt: now - 2_000_000 }))
    localStorage.setItem('tcp_connection_fresh', JSON.stringify({ connectionId: 'b', storedAt: now - 1000 }))
    localStorage.setItem('tcp_connection_broken', '{')
    localStorage.setItem('unrelated', '{')
    expect(new TcpConnectionManager(new TcpClient()).cleanupStoredConnections()).toBe(2)
    expect(Object.keys(localStorage).sort()).toEqual(['tcp_connection_fresh', 'unrelated'])
  })
})
