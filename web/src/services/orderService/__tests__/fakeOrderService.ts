// A scripted order service behind the fake native side: answers `tcp_request_command` the way
// the native bridge does, with the reply chosen per request text.
import type { FakeNative } from '@/native/__tests__/fakeNative'
import type { NativeReply } from '../tcpClient'

export interface SentExchange {
  command: string
  host: string
  port: number
  request_data?: string
  read_timeout: number
  connection_id?: string
}

/** A successful exchange whose reply is the given text (JSON-serialised when not text). */
export function replyWith(body: unknown, connectionId = 'conn-1'): NativeReply {
  const response = typeof body === 'string' ? body : JSON.stringify(body)
  return {
    success: true,
    data: {
      addr: '127.0.0.1:9000',
      message: 'TCP通信成功',
      response,
      response_length: new TextEncoder().encode(response).length,
      response_type: 'text',
    },
    connection_id: connectionId,
  }
}

export function failedExchange(message: string): NativeReply {
  return { success: false, error_message: message }
}

/** Routes every exchange to `answer` and records what was sent. */
export function scriptOrderService(
  native: FakeNative,
  answer: (sent: SentExchange) => NativeReply,
): SentExchange[] {
  const sent: SentExchange[] = []
  native.answer('tcp_request_command', (args) => {
    const api = args.api as { command: string; data: Omit<SentExchange, 'command'> }
    const exchange = { command: api.command, ...api.data }
    sent.push(exchange)
    return answer(exchange)
  })
  return sent
}

/** The `action` of a connect or ping message, else undefined. */
export function actionOf(sent: SentExchange): string | undefined {
  try {
    return (JSON.parse(sent.request_data ?? '') as { action?: string }).action
  } catch {
    return undefined
  }
}
