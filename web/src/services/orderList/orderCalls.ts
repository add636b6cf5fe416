// One order-service command of the order list, with its outcome told apart the way the page
// reports it: carried out, refused by the service (with its text, if any), or no reply at all.
import { readReply, type TcpSession } from '@/services/orderService'
import { errorText, isObject } from '@/services/valueChecks'

export type CallOutcome<T> =
  | { kind: 'ok'; data: T }
  | { kind: 'refused'; message: string | undefined }
  | { kind: 'failed'; error: string }

export async function callOrderService<T = Record<string, unknown>>(
  session: TcpSession,
  requestText: string,
): Promise<CallOutcome<T>> {
  let result
  try {
    result = await session.send(requestText)
  } catch (error) {
    return { kind: 'failed', error: errorText(error) }
  }
  const reply = readReply<T>(result)
  if (reply.ok) return { kind: 'ok', data: reply.data }
  if (isObject(result.data)) return { kind: 'refused', message: reply.message }
  return { kind: 'failed', error: result.error ?? '没有回复' }
}

/** The service's own text when it gave one, else the page's fixed text. */
export function failureText(outcome: CallOutcome<unknown>, fixed: string): string {
  return outcome.kind === 'refused' && outcome.message ? outcome.message : fixed
}
