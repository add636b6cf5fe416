// An order service behind the fake native side that answers per command, for the page's tests:
// connect and ping exchanges succeed, every command goes to its handler (which may wait).
import type { FakeNative } from '@/native/__tests__/fakeNative'
import { failedExchange, replyWith } from '@/services/orderService/__tests__/fakeOrderService'
import type { NativeReply } from '@/services/orderService/tcpClient'

export interface CommandRequest {
  command: string
  token?: string
  data: Record<string, unknown>
  /** The request text exactly as sent. */
  text: string
}

export type Handler = (data: Record<string, unknown>) => NativeReply | Promise<NativeReply>

export const ok = (data: unknown = {}): NativeReply => replyWith({ data: { success: true, data } })
export const refused = (errorMessage?: string): NativeReply =>
  replyWith({ data: errorMessage === undefined ? { success: false } : { success: false, errorMessage } })
export const noReply = (): NativeReply => failedExchange('TCP连接失败: 读取超时')

export interface ScriptedService {
  requests: CommandRequest[]
  of(command: string): CommandRequest[]
  on(command: string, handler: Handler): void
}

export function scriptCommands(native: FakeNative, handlers: Record<string, Handler> = {}): ScriptedService {
  const table = new Map(Object.entries(handlers))
  const requests: CommandRequest[] = []
  native.answer('tcp_request_command', async (args) => {
    const text = (args.api as { data: { request_data?: string } }).data.request_data ?? ''
    const parsed = JSON.parse(text) as Omit<CommandRequest, 'text'> & { action?: string }
    if (parsed.action) return replyWith({ ok: true })
    requests.push({ ...parsed, text })
    const handler = table.get(parsed.command)
    return handler ? handler(parsed.data) : refused(`unscripted ${parsed.command}`)
  })
  return {
    requests,
    of: (command) => requests.filter((request) => request.command === command),
    on: (command, handler) => table.set(command, handler),
  }
}

/** A reply the test releases when it wants to. */
export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((done) => {
    resolve = done
  })
  return { promise, resolve }
}
