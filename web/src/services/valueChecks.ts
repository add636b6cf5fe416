// The page's checks on values of unknown shape: parsed JSON, native replies, caught errors.

/** A plain object: not null, not an array. */
export function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

/**
 * What a caught error says: an Error's message; anything else (the native bridge rejects with
 * plain texts) as text, or `fallback` when the caller has a fixed text for that case.
 */
export function errorText(error: unknown, fallback?: string): string {
  if (error instanceof Error && error.message) return error.message
  return fallback ?? String(error)
}
