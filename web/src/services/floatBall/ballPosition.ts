// Where the floating ball may stand: inside the box around all monitors, in physical pixels.
import type { Monitor } from '@/native'

/** Logical sizes of the bar; the window is 10 px larger each way to hold the badge. */
export const COLLAPSED_SIZE = { width: 160, height: 40 } as const
export const EXPANDED_SIZE = { width: 500, height: 600 } as const
export const BADGE_ROOM = 10

export const DEFAULT_POSITION = { x: 500, y: 100 } as const

export interface Bounds {
  minX: number
  minY: number
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

/** The box around every monitor; throws for an empty list. */
export function monitorBounds(monitors: readonly Monitor[]): Bounds {
  if (monitors.length === 0) throw new Error('no monitor')
  const minX = Math.min(...monitors.map((m) => m.position.x))
  const minY = Math.min(...monitors.map((m) => m.position.y))
  const right = Math.max(...monitors.map((m) => m.position.x + m.size.width))
  const bottom = Math.max(...monitors.map((m) => m.position.y + m.size.height))
  return { minX, minY, width: right - minX, height: bottom - minY }
}

/** The web view's own screen at the origin, when the monitors cannot be read. */
export function screenBounds(screen: { width: number; height: number }): Bounds {
  return { minX: 0, minY: 0, width: screen.width, height: screen.height }
}

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high))
}

/** The nearest whole position at which a window of that size lies inside the bounds. */
export function clampToBounds(point: Point, size: { width: number; height: number }, bounds: Bounds): Point {
  return {
    x: Math.round(clamp(point.x, bounds.minX, bounds.minX + bounds.width - size.width)),
    y: Math.round(clamp(point.y, bounds.minY, bounds.minY + bounds.height - size.height)),
  }
}
