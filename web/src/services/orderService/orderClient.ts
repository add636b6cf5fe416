// The order-service client of one account: a named session and the account's access token,
// bound once, through which every command goes. It writes the request text ({command, token,
// data} without spaces; no token for an unsigned command), sends it in its class's turn and
// reads the reply envelope. A call never rejects: a refusal or a failure is its result.
import { isObject, errorText } from '@/services/valueChecks'
import type { OrderCommand } from './protocol'
import type { ClientResult } from './tcpClient'
import { orderRequests, type BackgroundWork, type RequestClass, type RequestQueue } from './requestQueue'
import { orderServiceSession, type ConnectionKey, type TcpSession } from './tcpSession'

/** The envelope every reply carries in its `data` member. */
interface Envelope<T> {
  success: boolean
  data?: T
  errorMessage?: string
}

/**
 * A command's outcome: carried out, refused by the service (with its text, if any), or an
 * exchange that brought no envelope back (`noConnection` when none could even be made).
 */
export type CommandReply<T> =
  | { kind: 'ok'; data: T }
  | { kind: 'refused'; message: string | undefined }
  | { kind: 'failed'; error: string; noConnection?: true }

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

/** The service's own text when it gave one, else the page's fixed text. */
export function failureText(outcome: CommandReply<unknown>, fixed: string): string {
  return outcome.kind === 'refused' && outcome.message ? outcome.message : fixed
}

export class OrderServiceClient {
  constructor(
    readonly session: TcpSession,
    private readonly token = '',
    private readonly requests: RequestQueue = orderRequests,
  ) {}

  /** Sends one command as a seller request unless it is background work. */
  async call<T = Record<string, unknown>>(command: OrderCommand, kind: RequestClass = 'seller'): Promise<CommandReply<T>> {
    try {
      const text = requestText(command, this.token)
      return readReply<T>(await this.requests.run(kind, () => this.session.send(text)))
    } catch (error) {
      return { kind: 'failed', error: errorText(error), noConnection: true }
    }
  }

  /** Keeps the page's background turn for work of this kind between its exchanges. */
  reserve(kind: BackgroundWork): () => void {
    return this.requests.reserve(kind)
  }

  /** Resolves once no seller request of the page waits or runs. */
  whenQuiet(): Promise<void> {
    return this.requests.whenQuiet()
  }
}

/** A client on one of the page's named connections, for the account with that token. */
export function orderServiceClient(connectionKey: ConnectionKey, token = ''): OrderServiceClient {
  return new OrderServiceClient(orderServiceSession(connectionKey), token)
}
