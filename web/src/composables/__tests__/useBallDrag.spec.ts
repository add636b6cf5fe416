import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { PhysicalPosition, PhysicalSize } from '@/native'
import { useBallDrag } from '../useBallDrag'

function pointer(type: string, init: { clientX?: number; clientY?: number; screenX?: number; screenY?: number } = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init }) as PointerEvent
  Object.defineProperty(event, 'pointerId', { value: 1 })
  return event
}

function fakeWindow() {
  const moves: Array<[number, number]> = []
  return {
    moves,
    position: new PhysicalPosition(0, 0),
    outerSize: vi.fn(async () => new PhysicalSize(170, 50)),
    async outerPosition() {
      return this.position
    },
    async setPosition(p: PhysicalPosition) {
      moves.push([p.x, p.y])
      this.position = p
    },
  }
}

let target: ReturnType<typeof fakeWindow>
let drag: ReturnType<typeof useBallDrag>
let uninstall: () => void
let logs: string[]

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 })
  localStorage.clear()
  logs = []
  vi.spyOn(console, 'log').mockImplementation((first: unknown) => void logs.push(String(first)))
  target = fakeWindow()
  drag = useBallDrag({
    window: target,
    scaleFactor: () => 1.5,
    bounds: () => ({ minX: 0, minY: 0, width: 1920, height: 1080 }),
  })
  uninstall = drag.install(document)
})

afterEach(() => {
  uninstall()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const saved = () => JSON.parse(localStorage.getItem('float_ball_window_position') ?? 'null')

describe('dragging the ball', () => {
  it('moves the window by the pointer, scaled and clamped, and suppresses the move event', async () => {
    drag.onPointerDown(pointer('pointerdown', { clientX: 20, clientY: 10 }))
    const inside = pointer('pointermove', { screenX: 120, screenY: 110 })
    document.dispatchEvent(inside)
    document.dispatchEvent(pointer('pointermove', { screenX: 5000, screenY: -50 }))
    await flushPromises()
    expect(inside.defaultPrevented).toBe(true)
    expect(target.moves).toEqual([
      [150, 150],
      [1750, 0],
    ])
    // The window's size is read once per drag.
    expect(target.outerSize).toHaveBeenCalledTimes(1)
    expect(drag.moved.value).toBe(true)
  })

  it('keeps `moved` for 200 ms after release and saves the place 500 ms after the last drag end', async () => {
    drag.onPointerDown(pointer('pointerdown', { clientX: 0, clientY: 0 }))
    document.dispatchEvent(pointer('pointermove', { screenX: 100, screenY: 100 }))
    document.dispatchEvent(pointer('pointerup'))
    expect(drag.dragging.value).toBe(false)
    expect(logs).toContain('拖拽结束')

    vi.advanceTimersByTime(199)
    expect(drag.moved.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(drag.moved.value).toBe(false)

    // A second drag ending 300 ms after the first restarts the 500 ms.
    vi.advanceTimersByTime(100)
    drag.onPointerDown(pointer('pointerdown', { clientX: 0, clientY: 0 }))
    document.dispatchEvent(pointer('pointermove', { screenX: 200, screenY: 100 }))
    await flushPromises()
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(499)
    expect(saved()).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(saved()).toEqual({ x: 300, y: 150, timestamp: 1_000_800 })
    expect(logs).toContain('位置已保存到本地存储:')
  })

  it('ignores moves and releases without a drag', async () => {
    document.dispatchEvent(pointer('pointermove', { screenX: 100, screenY: 100 }))
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(1000)
    expect(target.moves).toEqual([])
    expect(drag.moved.value).toBe(false)
    expect(saved()).toBeNull()
    expect(logs).not.toContain('拖拽结束')
  })

  it('logs a failed position read and saves nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    target.outerPosition = () => Promise.reject('gone')
    drag.onPointerDown(pointer('pointerdown'))
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(500)
    expect(console.error).toHaveBeenCalledWith('获取窗口位置失败:', 'gone')
    expect(saved()).toBeNull()
  })
})
