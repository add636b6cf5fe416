// Dragging the undecorated floating ball by its bar. The window manager moves the window (the
// web view's screen coordinates lag behind a window that moves under the pointer, so the page
// cannot follow the pointer itself); the drag starts once the pressed pointer has moved a few
// pixels, so a plain click still reaches the icon and the content area. At the end the ball
// is pulled back inside the monitors, `moved` stays on for 200 ms so that the click ending a
// drag neither toggles the panel nor opens the main window, and the place is saved 500 ms
// after the last drag ended.
import { ref } from 'vue'
import { writeFloatPosition } from '@/services/localStore'
import { logger } from '@/services/logger'
import { clampToBounds, type Bounds, type Point } from '@/services/floatBall/ballPosition'
import { moveWindow, type MovableWindow } from '@/services/windows'

export const MOVED_HOLD_MS = 200
export const SAVE_DELAY_MS = 500
/** How far (logical pixels) the pressed pointer moves before the press becomes a drag. */
export const DRAG_THRESHOLD = 3

export interface BallDragOptions {
  window: MovableWindow
  bounds: () => Bounds
}

export function useBallDrag({ window: target, bounds }: BallDragOptions) {
  const dragging = ref(false)
  const moved = ref(false)
  let pressedAt: Point | null = null
  let movedTimer: ReturnType<typeof setTimeout> | undefined
  let saveTimer: ReturnType<typeof setTimeout> | undefined

  function onPointerDown(event: PointerEvent): void {
    // Only the main button drags; a right-click on the bar leaves the ball where it is.
    if (event.button !== 0) return
    pressedAt = { x: event.clientX, y: event.clientY }
  }

  function onPointerMove(event: PointerEvent): void {
    if (dragging.value) {
      // The window manager hands the pointer back without a release: no button held means done.
      if ((event.buttons & 1) === 0) onPointerUp()
      else moved.value = true
      return
    }
    if (!pressedAt) return
    if ((event.buttons & 1) === 0) {
      pressedAt = null
      return
    }
    const distance = Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y)
    if (distance < DRAG_THRESHOLD) return
    event.preventDefault()
    event.stopPropagation()
    dragging.value = true
    moved.value = true
    target.startDragging().catch((error) => logger.warn('开始拖拽失败:', error))
  }

  /** Pulls the ball back inside the monitors when the drag left part of it outside. */
  async function keepInside(): Promise<void> {
    try {
      const [position, size] = await Promise.all([target.outerPosition(), target.outerSize()])
      const inside = clampToBounds(position, size, bounds())
      if (inside.x !== position.x || inside.y !== position.y) {
        await moveWindow(target, inside)
      }
    } catch (error) {
      logger.warn('调整窗口位置失败:', error)
    }
  }

  async function savePosition(): Promise<void> {
    let position: Point
    try {
      position = await target.outerPosition()
    } catch (error) {
      logger.error('获取窗口位置失败:', error)
      return
    }
    try {
      const saved = { x: position.x, y: position.y, timestamp: Date.now() }
      writeFloatPosition(saved)
      logger.log('位置已保存到本地存储:', saved)
    } catch (error) {
      logger.error('保存到本地存储失败:', error)
    }
  }

  function onPointerUp(): void {
    pressedAt = null
    clearTimeout(movedTimer)
    movedTimer = setTimeout(() => {
      moved.value = false
    }, MOVED_HOLD_MS)
    if (!dragging.value) return
    dragging.value = false
    logger.log('拖拽结束')
    void keepInside()
    clearTimeout(saveTimer)
    saveTimer = setTimeout(() => void savePosition(), SAVE_DELAY_MS)
  }

  function onFocus(): void {
    // The window gets its focus back when the window manager ends a move.
    if (dragging.value) onPointerUp()
  }

  function install(page: Document = document): () => void {
    const view = page.defaultView
    page.addEventListener('pointermove', onPointerMove)
    page.addEventListener('pointerup', onPointerUp)
    view?.addEventListener('focus', onFocus)
    return () => {
      page.removeEventListener('pointermove', onPointerMove)
      page.removeEventListener('pointerup', onPointerUp)
      view?.removeEventListener('focus', onFocus)
      clearTimeout(movedTimer)
      clearTimeout(saveTimer)
    }
  }

  return { dragging, moved, onPointerDown, onPointerMove, onPointerUp, install }
}
