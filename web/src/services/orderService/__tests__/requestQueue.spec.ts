import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { TcpClient } from '../tcpClient'
import { TcpConnectionManager } from '../connectionManager'
import { TcpSession } from '../tcpSession'
import { OrderServiceClient } from '../orderClient'
import { RequestQueue, type RequestClass } from '../requestQueue'
import type { OrderCommand } from '../protocol'
import { actionOf, replyWith, scriptOrderService, type SentExchange } from './fakeOrderService'

// A wire that, like the native bridge, carries one exchange at a time and answers each after the
// ones before it; `release` answers the oldest one still waiting.
function oneAtATimeWire() {
  const order: string[] = []
  const waiting: (() => void)[] = []
  const exchange = (name: string) => () =>
    new Promise<string>((resolve) => {
      order.push(name)
      waiting.push(() => resolve(name))
    })
  const release = async (count = 1) => {
    for (let i = 0; i < count; i += 1) {
      waiting.shift()?.()
      await flush()
    }
  }
  return { order, exchange, release, onWire: () => waiting.length }
}

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve()
}

describe('RequestQueue', () => {
  it('sends a seller request next, after at most the one background exchange on the wire', async () => {
    const queue = new RequestQueue()
    const wire = oneAtATimeWire()
    for (let i = 1; i <= 3; i += 1) void queue.run('marks', wire.exchange(`mark ${i}`))
    await flush()
    expect(wire.order).toEqual(['mark 1'])
    const click = queue.run('seller', wire.exchange('查询'))
    await flush()
    expect(wire.order).toEqual(['mark 1', '查询'])
    await wire.release(2)
    await expect(click).resolves.toBe('查询')
    await wire.release(2)
    expect(wire.order).toEqual(['mark 1', '查询', 'mark 2', 'mark 3'])
  })

  it('lets no background work overtake a seller request that waits or runs', async () => {
    const queue = new RequestQueue()
    const wire = oneAtATimeWire()
    void queue.run('seller', wire.exchange('page 2'))
    void queue.run('seller', wire.exchange('eye'))
    void queue.run('pictures', wire.exchange('pictures'))
    void queue.run('marks', wire.exchange('mark'))
    await flush()
    expect(wire.order).toEqual(['page 2', 'eye'])
    await wire.release()
    expect(wire.order).toEqual(['page 2', 'eye'])
    await wire.release()
    expect(wire.order).toEqual(['page 2', 'eye', 'pictures'])
    expect(queue.pending).toBe(1)
  })

  it('goes one background exchange at a time: pass and token first, then pictures, then marks in their order', async () => {
    const queue = new RequestQueue()
    const wire = oneAtATimeWire()
    const sent: [RequestClass, string][] = [
      ['marks', 'mark 1'],
      ['marks', 'mark 2'],
      ['pictures', 'pictures 1'],
      ['marks', 'mark 3'],
      ['pass', 'page 1'],
      ['pictures', 'pictures 2'],
      ['token', 'token'],
    ]
    for (const [kind, name] of sent) void queue.run(kind, wire.exchange(name))
    await flush()
    while (wire.onWire() > 0) {
      expect(wire.onWire()).toBe(1)
      await wire.release()
    }
    expect(wire.order).toEqual(['mark 1', 'page 1', 'token', 'pictures 1', 'pictures 2', 'mark 2', 'mark 3'])
  })

  it('keeps the turn of reserved work between its exchanges: no mark slips in between two picture lists', async () => {
    const queue = new RequestQueue()
    const wire = oneAtATimeWire()
    void queue.run('marks', wire.exchange('mark 1'))
    void queue.run('marks', wire.exchange('mark 2'))
    await flush()
    const release = queue.reserve('pictures')
    // Each picture list is sent only once the one before it was answered, as the picture queue does.
    const lists = (async () => {
      for (const name of ['pictures 1', 'pictures 2']) await queue.run('pictures', wire.exchange(name))
    })()
    await wire.release(3)
    await lists
    expect(wire.order).toEqual(['mark 1', 'pictures 1', 'pictures 2'])
    release()
    await flush()
    expect(wire.order).toEqual(['mark 1', 'pictures 1', 'pictures 2', 'mark 2'])
  })

  it('goes on after a background exchange that fails, and hands the failure to its caller', async () => {
    const queue = new RequestQueue()
    const failing = queue.run('marks', () => Promise.reject(new Error('gone')))
    const next = queue.run('marks', () => Promise.resolve('next'))
    await expect(failing).rejects.toThrow('gone')
    await expect(next).resolves.toBe('next')
  })

  it('is quiet once no seller request waits or runs, whatever background work does', async () => {
    const queue = new RequestQueue()
    const wire = oneAtATimeWire()
    void queue.run('marks', wire.exchange('mark'))
    await expect(queue.whenQuiet()).resolves.toBeUndefined()
    void queue.run('seller', wire.exchange('查询'))
    let quiet = false
    void queue.whenQuiet().then(() => (quiet = true))
    await wire.release()
    expect(quiet).toBe(false)
    await wire.release()
    expect(quiet).toBe(true)
  })
})

describe('OrderServiceClient through the queue and the connection manager', () => {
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

  const command = (name: string): OrderCommand => ({ command: name, signed: true, data: () => ({}) })
  const ENDPOINT = { host: '127.0.0.1', port: 9000 }

  function clientOn(manager: TcpConnectionManager, queue: RequestQueue, key = 'DownTcp') {
    return new OrderServiceClient(new TcpSession({ ...ENDPOINT, connectionKey: key }, manager), 'tok', queue)
  }

  it('makes one connect for a record however many requests wait for it, and sends every mark in order', async () => {
    let answerConnect: () => void = () => {}
    const connected = new Promise<void>((resolve) => (answerConnect = resolve))
    const sent: SentExchange[] = scriptOrderService(native, () => replyWith({ data: { success: true, data: {} } }, 'c-1'))
    native.answer('tcp_request_command', async (args) => {
      const api = args.api as { command: string; data: Omit<SentExchange, 'command'> }
      sent.push({ command: api.command, ...api.data })
      if (api.command === 'tcp_connect') await connected
      return replyWith({ data: { success: true, data: {} } }, 'c-1')
    })
    const manager = new TcpConnectionManager(new TcpClient())
    const queue = new RequestQueue()
    const marks = clientOn(manager, queue)
    const orders = clientOn(manager, queue)
    const replies = [1, 2, 3].map((i) => marks.call(command(`MARK_${i}`), 'marks'))
    const click = orders.call(command('CLICK'))
    await flush()
    answerConnect()
    const outcomes = await Promise.all([...replies, click])
    expect(outcomes.every((outcome) => outcome.kind === 'ok')).toBe(true)
    const names = sent.map((exchange) => (exchange.command === 'tcp_connect' ? actionOf(exchange) : JSON.parse(exchange.request_data!).command))
    // The click and the first mark both waited for the one connect; the later marks wait for the click.
    expect(names.filter((name) => name === 'connect')).toHaveLength(1)
    expect(names[0]).toBe('connect')
    expect(names.filter((name) => name.startsWith('MARK'))).toEqual(['MARK_1', 'MARK_2', 'MARK_3'])
    expect(names.indexOf('CLICK')).toBeLessThan(names.indexOf('MARK_2'))
  })

  it('answers a failed connect as a result, never a rejection, and tries again next time', async () => {
    let refuse = true
    scriptOrderService(native, (exchange) =>
      exchange.command === 'tcp_connect' && refuse
        ? { success: false, error_message: 'TCP连接失败: refused' }
        : replyWith({ data: { success: true, data: { n: 1 } } }, 'c-2'),
    )
    const client = clientOn(new TcpConnectionManager(new TcpClient()), new RequestQueue())
    const outcomes = await Promise.all([client.call(command('A')), client.call(command('B'), 'marks')])
    expect(outcomes).toEqual([
      { kind: 'failed', error: '连接失败: TCP连接失败: refused', noConnection: true },
      { kind: 'failed', error: '连接失败: TCP连接失败: refused', noConnection: true },
    ])
    refuse = false
    await expect(client.call(command('C'))).resolves.toEqual({ kind: 'ok', data: { n: 1 } })
  })
})
