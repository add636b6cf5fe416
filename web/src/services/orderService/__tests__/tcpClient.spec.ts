import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { binaryStringToText, TcpClient } from '../tcpClient'
import { failedExchange, replyWith, scriptOrderService } from './fakeOrderService'
import { captureConsole } from '@/__tests__/captureConsole'

let native: FakeNative
let lines: string[]

beforeEach(() => {
  native = installFakeNative()
  lines = captureConsole().lines
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

const TARGET = { host: '127.0.0.1', port: 9000 }

describe('TcpClient.request', () => {
  it.each([
    ['port 0', { host: '127.0.0.1', port: 0 }],
    ['an empty host', { host: '', port: 9000 }],
  ])('with %s fails without a native call', async (_what, request) => {
    const client = new TcpClient()
    const result = await client.request(request)
    expect(result).toEqual({
      success: false,
      error: '缺少必要参数：host、port',
      rawData: null,
      connectionId: null,
      bytesReceived: 0,
    })
    expect(native.messages).toEqual([])
  })

  it.each([
    ['a text, unchanged', '{"a": 1}', '{"a": 1}'],
    ['an object, as JSON', { action: 'ping', timestamp: 5 }, '{"action":"ping","timestamp":5}'],
    ['an array, as JSON', [1, 'x'], '[1,"x"]'],
    ['null, as JSON', null, 'null'],
    ['nothing, as no member', undefined, undefined],
  ])('sends %s', async (_what, data, text) => {
    const sent = scriptOrderService(native, () => replyWith('{}'))
    await new TcpClient().request({ ...TARGET, data })
    expect(sent[0].request_data).toBe(text)
    expect('request_data' in sent[0]).toBe(text !== undefined)
  })

  it.each([
    [2500, 3],
    [10_000, 10],
    [1, 1],
    [0, 10],
    [undefined, 10],
  ])('turns a timeout of %s ms into %s s of read time', async (timeout, seconds) => {
    const sent = scriptOrderService(native, () => replyWith('{}'))
    await new TcpClient().request({ ...TARGET, data: 'x', timeout })
    expect(sent[0].read_timeout).toBe(seconds)
  })

  it('passes the command label and the connection id through', async () => {
    const sent = scriptOrderService(native, () => replyWith('{}'))
    const client = new TcpClient()
    await client.request({ ...TARGET, data: 'x' })
    await client.send({ ...TARGET, data: 'x', connectionId: 'abc' })
    expect(sent.map(({ command, connection_id }) => [command, connection_id])).toEqual([
      ['tcp_connect', undefined],
      ['tcp_send', 'abc'],
    ])
  })

  it('reads the envelope of a JSON reply as the result data', async () => {
    const envelope = { success: true, data: { total_num: 3 }, errorMessage: '' }
    const reply = replyWith({ data: envelope }, 'id-7')
    scriptOrderService(native, () => reply)
    const client = new TcpClient()
    const result = await client.request({ ...TARGET, data: 'x' })
    expect(result).toEqual({
      success: true,
      data: envelope,
      error: null,
      rawData: reply,
      connectionId: 'id-7',
      bytesReceived: reply.data!.response_length,
    })
    expect(client.getStats()).toEqual({ totalConnections: 1, connections: [{ id: 'id-7', addr: '127.0.0.1:9000' }] })
  })

  it.each([
    ['a text that is not JSON', 'hello'],
    ['a JSON object without data', '{"ok":true}'],
    ['a JSON number', '42'],
    ['an empty reply', ''],
  ])('leaves data out for %s', async (_what, body) => {
    scriptOrderService(native, () => replyWith(body))
    const result = await new TcpClient().request({ ...TARGET, data: 'x' })
    expect(result.success).toBe(true)
    expect('data' in result).toBe(false)
  })

  it('decodes a binary reply from Base64 and UTF-8', async () => {
    const text = JSON.stringify({ data: { success: true, data: { memo: '定制' } } })
    const base64 = btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    scriptOrderService(native, () => ({
      success: true,
      data: { addr: '127.0.0.1:9000', message: 'TCP通信成功', response: base64, response_length: 9, response_type: 'binary' },
      connection_id: 'b',
    }))
    const result = await new TcpClient().request({ ...TARGET, data: 'x' })
    expect(result.data).toEqual({ success: true, data: { memo: '定制' } })
  })

  it('reports a failed exchange as a normal result', async () => {
    scriptOrderService(native, () => failedExchange('TCP连接失败: Connection refused'))
    const result = await new TcpClient().request({ ...TARGET, data: 'x' })
    expect(result).toMatchObject({ success: false, error: 'TCP连接失败: Connection refused', bytesReceived: 0 })
    expect('data' in result).toBe(false)
  })

  it('turns a rejected native command into "TCP请求失败"', async () => {
    native.answer('tcp_request_command', () => {
      throw 'invalid args `api` for command `tcp_request_command`: missing'
    })
    const result = await new TcpClient().request({ ...TARGET, data: 'x' })
    expect(result).toEqual({ success: false, error: 'TCP请求失败', rawData: null, connectionId: null, bytesReceived: 0 })
  })

  it('never logs the request or the reply', async () => {
    const secret = 'tok-SECRET-123'
    scriptOrderService(native, () => replyWith(`not json ${secret}`))
    await new TcpClient().request({ ...TARGET, data: `{"token":"${secret}"}` })
    expect(lines.some((line) => line.startsWith('不是json格式'))).toBe(true)
    expect(lines.join('\n')).not.toContain(secret)
  })
})

describe('TcpClient.send and close', () => {
  it('send without a connection id rejects', async () => {
    await expect(new TcpClient().send({ ...TARGET, data: 'x' })).rejects.toThrow('缺少connectionId参数')
  })

  it('close passes the id and forgets it; a failed close keeps it', async () => {
    scriptOrderService(native, () => replyWith('{}', 'c1'))
    const client = new TcpClient()
    await client.request({ ...TARGET, data: 'x' })
    native.answer('tcp_close_connection', () => {
      throw '连接不存在'
    })
    expect(await client.close('c1')).toEqual({ success: false, error: '连接不存在' })
    expect(client.connections.has('c1')).toBe(true)
    native.answer('tcp_close_connection', () => null)
    expect(await client.close('c1')).toEqual({ success: true })
    expect(native.calls('tcp_close_connection')).toEqual([{ connectionId: 'c1' }, { connectionId: 'c1' }])
    expect(client.connections.size).toBe(0)
  })
})

describe('binaryStringToText', () => {
  it.each([
    ['ASCII', 'abc', 'abc'],
    ['UTF-8 bytes', String.fromCharCode(0xe5, 0xae, 0x9a), '定'],
    ['an invalid sequence', String.fromCharCode(0x61, 0xff, 0x62), 'a\uFFFDb'],
    ['a cut sequence', String.fromCharCode(0xe5, 0xae), '\uFFFD'],
  ])('decodes %s', (_what, binary, text) => {
    expect(binaryStringToText(binary)).toBe(text)
  })
})
