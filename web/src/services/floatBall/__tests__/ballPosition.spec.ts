import { describe, expect, it } from 'vitest'
import { clampToBounds, monitorBounds } from '../ballPosition'

const monitor = (x: number, y: number, width: number, height: number) => ({
  name: null,
  position: { x, y },
  size: { width, height },
  scaleFactor: 1,
})

describe('monitor bounds', () => {
  it.each([
    [[monitor(0, 0, 1920, 1080)], { minX: 0, minY: 0, width: 1920, height: 1080 }],
    // A second screen to the left and lower: the box spans both.
    [[monitor(0, 0, 1920, 1080), monitor(-1280, 200, 1280, 1024)], { minX: -1280, minY: 0, width: 3200, height: 1224 }],
  ])('%j', (monitors, bounds) => {
    expect(monitorBounds(monitors)).toEqual(bounds)
  })

  it('fails without monitors', () => {
    expect(() => monitorBounds([])).toThrow()
  })
})

describe('clampToBounds', () => {
  const bounds = { minX: -1280, minY: 0, width: 3200, height: 1224 }
  const ball = { width: 170, height: 50 }
  it.each([
    [{ x: 500, y: 100 }, { x: 500, y: 100 }],
    [{ x: 5000, y: 100 }, { x: 1750, y: 100 }],
    [{ x: -5000, y: -40 }, { x: -1280, y: 0 }],
    [{ x: 100.6, y: 5000 }, { x: 101, y: 1174 }],
  ])('%j → %j', (point, placed) => {
    expect(clampToBounds(point, ball, bounds)).toEqual(placed)
  })
})
