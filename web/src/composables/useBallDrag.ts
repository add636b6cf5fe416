// Dragging the undecorated floating ball by its bar. The page moves the window itself on
// every pointer move, so the ball stays inside the monitors; a release keeps `moved` on for
// 200 ms so that the click ending a drag neither toggles the panel nor opens the main window,
// and the place is saved 500 ms after the last drag ended.
import { ref } from 'vue'
import { PhysicalPosition, type PhysicalSize } from '@/native'
import { writeFloatPosition } from '@/services/localStore'
import { logger } from '@/services/logger'
import { clampToBounds, type Bounds, type Point } from '@/views/float/ballPosition'

export const MOVED_HOLD_MS = 200
export const SAVE_DELAY_MS = 500

export interface DraggedWindow {
  outerSize(): Promise<PhysicalSize>
  outerPosition(): Promise<PhysicalPosition>
  setPosition(position: PhysicalPosition): Promise<void>
}

export interface BallDragOptions {
  window: DraggedWindow
  scaleFactor: () => number
  bounds: () => Bounds
}

export function useBallDrag({ window: target, scaleFactor, bounds }: BallDragOptions) {
  const dragging = ref(false)
  const moved = ref(false)
  let offset: Point = { x: 0, y: 0 }
  let size: Promise<PhysicalSize> | null = null
  let movedTimer: ReturnType<typeof setTimeout> | undefined
  let saveTimer: ReturnType<typeof setTimeout> | undefined

  function onPointerDown(event: PointerEvent): void {
    // Only the main button drags; a right-click on the bar leaves the ball where it is.
    if (event.button !== 0) return
    dragging.value = true
    offset = { x: event.clientX, y: event.clientY }
    // One size read per drag; moves wait for it in their order, none is queued beyond that.
    size = target.outerSize()
    size.catch(() => {})
    try {
      ;(event.currentTarget as Element | null)?.setPointerCapture?.(event.pointerId)
    } catch {
      // Capture only keeps the moves coming when the pointer runs ahead of the window.
    }
  }

  function onPointerMove(event: PointerEvent): void {
    if (!dragging.value || !size) return
    moved.value = true
    event.preventDefault()
    event.stopPropagation()
    const factor = scaleFactor()
    const wanted = { x: (event.screenX - offset.x) * factor, y: (event.screenY - offset.y) * factor }
    size
      .then((outer) => {
        const { x, y } = clampToBounds(wanted, outer, bounds())
        return target.setPosition(new PhysicalPosition(x, y))
      })
      .catch((error) => logger.warn('移动窗口失败:', error))
  }

  async function savePosition(): Promise<void> {
    let position: PhysicalPosition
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
    clearTimeout(movedTimer)
    movedTimer = setTimeout(() => {
      moved.value = false
    }, MOVED_HOLD_MS)
    if (!dragging.value) return
    dragging.value = false
    size = null
    logger.log('拖拽结束')
    clearTimeout(saveTimer)
    saveTimer = setTimeout(() => void savePosition(), SAVE_DELAY_MS)
  }

  function install(page: Document = document): () => void {
    page.addEventListener('pointermove', onPointerMove)
    page.addEventListener('pointerup', onPointerUp)
    return () => {
      page.removeEventListener('pointermove', onPointerMove)
      page.removeEventListener('pointerup', onPointerUp)
      clearTimeout(movedTimer)
      clearTimeout(saveTimer)
    }
  }

  return { dragging, moved, onPointerDown, onPointerMove, onPointerUp, install }
}
