import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { afterFirstDrawing, FIRST_DRAWING_WAIT_MS } from '../afterFirstDrawing'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] })
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('afterFirstDrawing', () => {
  it('waits for the load event, then runs once after the next frame', () => {
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading')
    const task = vi.fn()
    afterFirstDrawing(task)
    vi.advanceTimersByTime(FIRST_DRAWING_WAIT_MS * 2)
    expect(task).not.toHaveBeenCalled()

    window.dispatchEvent(new Event('load'))
    expect(task).not.toHaveBeenCalled()
    vi.advanceTimersByTime(50)
    expect(task).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(FIRST_DRAWING_WAIT_MS * 2)
    expect(task).toHaveBeenCalledTimes(1)
  })

  // The calls seen a millisecond before the latest time: a frame comes after about 16 ms.
  it.each([
    ['draws a frame', 50, true, 1],
    ['draws no frame (a hidden window)', FIRST_DRAWING_WAIT_MS, false, 0],
  ])('on a loaded page that %s runs once, after %s ms at the latest', (_what, latestMs, draws, callsBefore) => {
    if (!draws) vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0)
    const task = vi.fn()
    afterFirstDrawing(task)
    expect(task).not.toHaveBeenCalled()
    vi.advanceTimersByTime(latestMs - 1)
    expect(task).toHaveBeenCalledTimes(callsBefore)
    vi.advanceTimersByTime(1)
    expect(task).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(FIRST_DRAWING_WAIT_MS * 2)
    expect(task).toHaveBeenCalledTimes(1)
  })
})
