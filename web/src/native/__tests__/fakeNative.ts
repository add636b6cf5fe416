// A stand-in for the native side: the `kvt` script-message handler with a table of command
// answers, a record of every message, and event delivery through the page's bridge object.
import type { NativeEvent } from '@/native/core'

export type CommandAnswer = (args: Record<string, unknown>) => unknown

export interface FakeNative {
  /** Every message the page posted, in order. */
  messages: unknown[]
  /** Calls of one command, their arguments in order. */
  calls(cmd: string): Record<string, unknown>[]
  /** Answers a command: the function's value, or its thrown text as the failure text. */
  answer(cmd: string, answer: CommandAnswer): void
  /** Delivers an event into the page the way the native side does. */
  deliver(event: string, payload: unknown): void
  uninstall(): void
}

export function installFakeNative(info = { label: 'main', appDataDir: '/home/u/.local/share/app' }): FakeNative {
  const messages: unknown[] = []
  const answers = new Map<string, CommandAnswer>()

  const postMessage = async (message: unknown) => {
    messages.push(message)
    const { cmd, args, ready } = message as { cmd?: string; args?: Record<string, unknown>; ready?: boolean }
    if (ready) return info
    const answer = answers.get(cmd ?? '')
    if (!answer) return { ok: false, error: `Command ${cmd} not found` }
    try {
      return { ok: true, value: (await answer(args ?? {})) ?? null }
    } catch (error) {
      return { ok: false, error: String(error) }
    }
  }

  window.webkit = { messageHandlers: { kvt: { postMessage } } }

  return {
    messages,
    calls: (cmd) =>
      messages
        .filter((m) => (m as { cmd?: string }).cmd === cmd)
        .map((m) => (m as { args: Record<string, unknown> }).args),
    answer: (cmd, answer) => answers.set(cmd, answer),
    deliver: (event, payload) => {
      const message: NativeEvent = { event, payload }
      window.__KVT_BRIDGE__?.receive(message)
    },
    uninstall: () => {
      delete window.webkit
    },
  }
}
