// The page's only way to create, raise and size the program's two windows.
import { invoke } from '@/native'
import { removeFloatPosition } from '@/services/localStore'
import {
  createWindow,
  getAllWindows,
  getCurrentWindow,
  PhysicalPosition,
  PhysicalSize,
  type WindowHandle,
  type WindowOptions,
} from '@/native'

export const MAIN_WINDOW_OPTIONS: WindowOptions = {
  url: '/#/',
  title: '云织匣',
  width: 1500,
  height: 800,
  minWidth: 1500,
  minHeight: 800,
  resizable: true,
  center: true,
  visible: true,
  decorations: true,
  alwaysOnTop: true,
  skipTaskbar: false,
}

export const FLOAT_WINDOW_OPTIONS: WindowOptions = {
  url: '/#/float',
  title: '悬浮球',
  width: 160,
  height: 40,
  x: 500,
  y: 200,
  resizable: false,
  maximizable: false,
  minimizable: false,
  alwaysOnTop: true,
  decorations: false,
  skipTaskbar: true,
  transparent: true,
  hiddenTitle: true,
  shadow: false,
  visible: true,
}

/** Where an existing floating ball is put back when it is opened again (physical pixels). */
const FLOAT_RESET_POSITION = new PhysicalPosition(500, 200)

export const currentWindow: WindowHandle = getCurrentWindow()

function dropAlwaysOnTopAfter(window: WindowHandle, delayMs: number): void {
  setTimeout(() => {
    window.setAlwaysOnTop(false).catch(() => {})
  }, delayMs)
}

async function listWindows(): Promise<WindowHandle[]> {
  const windows = await getAllWindows()
  console.log(
    '当前所有窗口:',
    windows.map((window) => window.label),
  )
  return windows
}

async function restore(window: WindowHandle): Promise<void> {
  if (await window.isMinimized()) {
    console.log('窗口被最小化，取消最小化...')
    await window.unminimize()
  }
  if (!(await window.isVisible())) {
    console.log('窗口不可见，显示窗口...')
    await window.show()
  }
}

/** Resizes the calling window to a logical size, as whole physical pixels; never rejects. */
export async function setWindowSize(width: number, height: number): Promise<void> {
  try {
    const factor = await currentWindow.scaleFactor()
    console.log('系统缩放比例：', factor)
    await currentWindow.setSize(new PhysicalSize(Math.trunc(width * factor), Math.trunc(height * factor)))
  } catch (error) {
    console.error('设置窗口尺寸失败：', error)
  }
}

/** What the floating ball's drag does with its window. */
export type MovableWindow = Pick<WindowHandle, 'outerSize' | 'outerPosition' | 'setPosition' | 'startDragging'>

/** Moves a window to a place in physical pixels. */
export function moveWindow(window: MovableWindow, place: { x: number; y: number }): Promise<void> {
  return window.setPosition(new PhysicalPosition(place.x, place.y))
}

/** Moves the calling window to a place in physical pixels. */
export function moveCurrentWindow(place: { x: number; y: number }): Promise<void> {
  return moveWindow(currentWindow, place)
}

/** Shows and focuses the main window, creating it when it does not exist. */
export async function openMainWindow(): Promise<WindowHandle> {
  try {
    console.log('开始打开主窗口...')
    const main = (await listWindows()).find((window) => window.label === 'main')
    if (main) {
      console.log('主窗口已存在，显示并聚焦...')
      await restore(main)
      await main.setAlwaysOnTop(true)
      await main.setFocus()
      dropAlwaysOnTopAfter(main, 100)
      console.log('主窗口已聚焦')
      return main
    }
  } catch (error) {
    console.error('打开主窗口失败：', error)
    throw error
  }
  const created = createWindow('main', MAIN_WINDOW_OPTIONS)
  created.once('created', () => {
    console.log('主窗口创建成功')
    dropAlwaysOnTopAfter(created, 500)
  })
  created.once('error', (error) => console.error('主窗口创建失败:', error))
  return created
}

/**
 * Shows the floating-ball window or creates it. Without `keepPosition` the ball forgets its
 * saved place and an existing one is put back at its start position.
 */
export async function openFloatWindow(keepPosition = false): Promise<WindowHandle> {
  try {
    if (!keepPosition) removeFloatPosition()
    const float = (await listWindows()).find((window) => window.label === 'float')
    if (float && !keepPosition) {
      console.log('悬浮球已存在，显示并聚焦...')
      await restore(float)
      await float.setAlwaysOnTop(true)
      await float.setPosition(FLOAT_RESET_POSITION)
      await float.setFocus()
      console.log('主窗口已聚焦')
      return float
    }
  } catch (error) {
    console.error('打开悬浮球失败：', error)
    throw error
  }
  console.log('创建窗口')
  const created = createWindow('float', FLOAT_WINDOW_OPTIONS)
  created.once('created', () => {
    console.log('悬浮球窗口创建成功')
    invoke('set_macos_window_transparent', { window: 'float' }).then(
      () => console.log('macOS 窗口透明配置已生效'),
      (error) => console.warn('设置 macOS 透明失败（非 macOS 系统可忽略）:', error),
    )
  })
  created.once('error', (error) => console.log('悬浮球窗口创建失败:', error))
  return created
}
