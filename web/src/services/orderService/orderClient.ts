// The order-service client of one account: a named session and the account's access token,
// bound once, through which every command goes. It writes the request text ({command, token,
// data} without spaces; no token for an unsigned command) and reads the reply envelope.
import { isObject } from '@/services/valueChecks'
import type { OrderCommand } from './protocol'
import type { ClientResult } from './tcpClient'
import { orderServiceSession, type ConnectionKey, type TcpSession } from './tcpSession'

/** The envelope every reply carries in its `data` member. */
interface Envelope<T> {
  success: boolean
  data?: T
  errorMessage?: string
}

/**
 * A command's outcome: carried out, refused by the service (with its text, if any), or an
 * exchange that brought no envelope back.
 */
export type CommandReply<T> =
  | { kind: 'ok'; data: T }
  | { kind: 'refused'; message: string | undefined }
  | { kind: 'failed'; error: string }

export function requestText(command: OrderCommand, token: string): string {
  const data = command.data(token)
  return JSON.stringify(command.signed ? { command: command.command, token, data } : { command: command.command, data })
}

/** Success exactly when the envelope is there and says so. */
export function readReply<T = Record<string, unknown>>(result: ClientResult<unknown>): CommandReply<T> {
  const envelope = result.data as Envelope<T> | undefined
  if (isObject(envelope) && envelope.success === true) return { kind: 'ok', data: (envelope.data ?? {}) as T }
  if (!isObject(envelope)) return { kind: 'failed', error: result.error ?? '没有回复' }
  const message = envelope.errorMessage
  return { kind: 'refused', message: typeof message === 'string' ? message : undefined }
}

export class OrderServiceClient {
  constructor(
    readonly session: TcpSession,
    private readonly token = '',
  ) {}

  /** Sends one command; rejects only when no connection could be made. */
  async call<T = Record<string, unknown>>(command: OrderCommand): Promise<CommandReply<T>> {
    return readReply<T>(await this.session.send(requestText(command, this.token)))
  }
}

/** A client on one of the page's named connections, for the account with that token. */
export function orderServiceClient(connectionKey: ConnectionKey, token = ''): OrderServiceClient {
  return new OrderServiceClient(orderServiceSession(connectionKey), token)
}
