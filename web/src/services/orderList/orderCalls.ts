// One order-service command of the order list, with its outcome told apart the way the page
// reports it: carried out, refused by the service (with its text, if any), or no reply at all
// (no connection counts as no reply here).
import type { CommandReply, OrderServiceClient } from '@/services/orderService/orderClient'
import type { OrderCommand } from '@/services/orderService/protocol'
import { errorText } from '@/services/valueChecks'

export async function callOrderService<T = Record<string, unknown>>(
  client: OrderServiceClient,
  command: OrderCommand,
): Promise<CommandReply<T>> {
  try {
    return await client.call<T>(command)
  } catch (error) {
    return { kind: 'failed', error: errorText(error) }
  }
}

/** The service's own text when it gave one, else the page's fixed text. */
export function failureText(outcome: CommandReply<unknown>, fixed: string): string {
  return outcome.kind === 'refused' && outcome.message ? outcome.message : fixed
}
