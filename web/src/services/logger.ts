// The page's one way to write diagnostic lines. Tasks, events and accounts carry access
// tokens, refresh tokens and authorisation codes; every object handed here is logged with
// those members left out, at any depth. Texts are logged as they are: callers pass fixed
// messages, keys, ids and error texts, never a request or reply of the order service.

export const TOKEN_MEMBERS: readonly string[] = ['access_token', 'refresh_token', 'token']

/** A copy of the value with every token member removed (errors reduced to their message). */
export function withoutTokens(value: unknown, seen = new WeakSet<object>()): unknown {
  if (value === null || typeof value !== 'object') return value
  if (value instanceof Error) return value.message
  if (seen.has(value)) return '[circular]'
  seen.add(value)
  if (Array.isArray(value)) return value.map((item) => withoutTokens(item, seen))
  const copy: Record<string, unknown> = {}
  for (const [name, member] of Object.entries(value)) {
    if (!TOKEN_MEMBERS.includes(name)) copy[name] = withoutTokens(member, seen)
  }
  return copy
}

function clean(values: unknown[]): unknown[] {
  return values.map((value) => withoutTokens(value))
}

export const logger = {
  log: (...values: unknown[]): void => console.log(...clean(values)),
  info: (...values: unknown[]): void => console.info(...clean(values)),
  warn: (...values: unknown[]): void => console.warn(...clean(values)),
  error: (...values: unknown[]): void => console.error(...clean(values)),
}
