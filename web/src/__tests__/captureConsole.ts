// Keeps what the code under test writes to the console, instead of printing it, for the test to
// look at. Each call is kept in three forms, in live lists that a test may hold or empty;
// vi.restoreAllMocks() gives the console back.
import { vi } from 'vitest'

export interface CapturedConsole {
  /** Every call's arguments. */
  calls: unknown[][]
  /** Every call as one line: texts as they are, errors as text, other values as JSON, joined by blanks. */
  lines: string[]
  /** Every call's first argument as text: the message without its values. */
  firsts: string[]
  /** The lines as one text. */
  text(): string
}

function shown(value: unknown): string {
  if (typeof value === 'string') return value
  return value instanceof Error ? String(value) : JSON.stringify(value)
}

export function captureConsole(): CapturedConsole {
  const captured: CapturedConsole = { calls: [], lines: [], firsts: [], text: () => captured.lines.join('\n') }
  for (const level of ['log', 'info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      captured.calls.push(values)
      captured.lines.push(values.map(shown).join(' '))
      captured.firsts.push(String(values[0]))
    })
  }
  return captured
}
