import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PhysicalPosition, PhysicalSize } from '@/native'
import { useBallDrag } from '../useBallDrag'

function pointer(type: string, init: { clientX?: number; clientY?: number; buttons?: number; button?: number } = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init }) as PointerEvent
  Object.defineProperty(event, 'pointerId', { value: 1 })
  return event
}

// A window that the "window manager" moves to `dropAt` while a drag is under way.
function fakeWindow() {
  const window = {
    moves: [] as Array<[number, number]>,
    drags: 0,
    position: new PhysicalPosition(500, 100),
    dropAt: new PhysicalPosition(800, 300),
    outerSize: async () => new PhysicalSize(170, 50),
    outerPosition: async () => window.position,
    async setPosition(p: PhysicalPosition) {
      window.moves.push([p.x, p.y])
      window.position = p
    },
    async startDragging() {
      window.drags++
      window.position = window.dropAt
    },
  }
  return window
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
  drag = useBallDrag({ window: target, bounds: () => ({ minX: 0, minY: 0, width: 1920, height: 1080 }) })
  uninstall = drag.install(document)
})

afterEach(() => {
  uninstall()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const saved = () => JSON.parse(localStorage.getItem('float_ball_window_position') ?? 'null')

/** Press on the bar, move the held pointer by `by` pixels. */
function pressAndMove(by: number) {
  drag.onPointerDown(pointer('pointerdown', { clientX: 50, clientY: 20 }))
  const move = pointer('pointermove', { clientX: 50 + by, clientY: 20, buttons: 1 })
  document.dispatchEvent(move)
  return move
}

describe('dragging the ball', () => {
  it('hands the move to the window manager once the held pointer has moved 3 px', async () => {
    pressAndMove(2)
    expect(target.drags).toBe(0)
    expect(drag.moved.value).toBe(false)
    const move = pointer('pointermove', { clientX: 53, clientY: 20, buttons: 1 })
    document.dispatchEvent(move)
    document.dispatchEvent(pointer('pointermove', { clientX: 90, clientY: 20, buttons: 1 }))
    expect(target.drags).toBe(1)
    expect(move.defaultPrevented).toBe(true)
    expect(drag.dragging.value).toBe(true)
    expect(drag.moved.value).toBe(true)
  })

  it('a press without movement is no drag and saves nothing', async () => {
    drag.onPointerDown(pointer('pointerdown', { clientX: 50, clientY: 20 }))
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(1000)
    expect(target.drags).toBe(0)
    expect(drag.moved.value).toBe(false)
    expect(saved()).toBeNull()
    expect(logs).not.toContain('拖拽结束')
  })

  it('a right-button press never drags', () => {
    drag.onPointerDown(pointer('pointerdown', { clientX: 50, clientY: 20, button: 2 }))
    document.dispatchEvent(pointer('pointermove', { clientX: 90, clientY: 20, buttons: 2 }))
    expect(target.drags).toBe(0)
  })

  it.each([
    ['a release', () => document.dispatchEvent(pointer('pointerup'))],
    ['a move without button', () => document.dispatchEvent(pointer('pointermove', { buttons: 0 }))],
    ['the focus coming back', () => window.dispatchEvent(new FocusEvent('focus'))],
  ])('ends on %s: `moved` for 200 ms more, the place saved 500 ms after the last end', async (_what, end) => {
    pressAndMove(10)
    end()
    expect(drag.dragging.value).toBe(false)
    expect(logs).toContain('拖拽结束')
    vi.advanceTimersByTime(199)
    expect(drag.moved.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(drag.moved.value).toBe(false)

    // A second drag ending 300 ms after the first restarts the 500 ms.
    vi.advanceTimersByTime(100)
    target.dropAt = new PhysicalPosition(900, 400)
    pressAndMove(10)
    end()
    await vi.advanceTimersByTimeAsync(499)
    expect(saved()).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(saved()).toEqual({ x: 900, y: 400, timestamp: 1_000_800 })
    expect(logs).toContain('位置已保存到本地存储:')
    expect(target.moves).toEqual([])
  })

  it('pulls a ball dropped partly outside the monitors back in, and saves that place', async () => {
    target.dropAt = new PhysicalPosition(1850, -20)
    pressAndMove(10)
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(500)
    expect(target.moves).toEqual([[1750, 0]])
    expect(saved()).toMatchObject({ x: 1750, y: 0 })
  })

  it('logs a failed position read and saves nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    pressAndMove(10)
    target.outerPosition = () => Promise.reject('gone')
    document.dispatchEvent(pointer('pointerup'))
    await vi.advanceTimersByTimeAsync(500)
    expect(console.error).toHaveBeenCalledWith('获取窗口位置失败:', 'gone')
    expect(saved()).toBeNull()
  })
})
