// Window handles by label over the framework's window operations. Sizes and positions handed
// to an existing window are physical pixels; the options of a new window are logical.
import { invoke, windowInfo } from './core'

export class PhysicalSize {
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
}

export class PhysicalPosition {
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
}

export interface Monitor {
  name: string | null
  position: { x: number; y: number }
  size: { width: number; height: number }
  scaleFactor: number
}

/** Options of a window created by the page (logical pixels). */
export interface WindowOptions {
  url?: string
  title?: string
  width?: number
  height?: number
  minWidth?: number
  minHeight?: number
  x?: number
  y?: number
  center?: boolean
  resizable?: boolean
  maximizable?: boolean
  minimizable?: boolean
  decorations?: boolean
  transparent?: boolean
  alwaysOnTop?: boolean
  skipTaskbar?: boolean
  visible?: boolean
  focus?: boolean
  shadow?: boolean
  hiddenTitle?: boolean
}

export type CreationEvent = 'created' | 'error'

type Outcome = { event: 'created' } | { event: 'error'; error: string }

export class WindowHandle {
  // Absent for the calling window: the native side then acts on the window that called.
  readonly #label: string | undefined
  #outcome: Outcome | null = null
  readonly #waiting: Array<{ event: CreationEvent; callback: (error?: string) => void }> = []

  constructor(label?: string) {
    this.#label = label
  }

  /** The window's label; for the calling window it is known once the page announced itself. */
  get label(): string {
    return this.#label ?? windowInfo()?.label ?? ''
  }

  #call<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
    const target = this.#label === undefined ? {} : { label: this.#label }
    return invoke<T>(`plugin:window|${operation}`, { ...target, ...args })
  }

  show(): Promise<void> {
    return this.#call('show')
  }
  hide(): Promise<void> {
    return this.#call('hide')
  }
  close(): Promise<void> {
    return this.#call('close')
  }
  setFocus(): Promise<void> {
    return this.#call('set_focus')
  }
  unminimize(): Promise<void> {
    return this.#call('unminimize')
  }
  startDragging(): Promise<void> {
    return this.#call('start_dragging')
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.#call('set_always_on_top', { value })
  }
  setSize(size: PhysicalSize): Promise<void> {
    return this.#call('set_size', { width: size.width, height: size.height })
  }
  setPosition(position: PhysicalPosition): Promise<void> {
    return this.#call('set_position', { x: position.x, y: position.y })
  }
  isMinimized(): Promise<boolean> {
    return this.#call('is_minimized')
  }
  isVisible(): Promise<boolean> {
    return this.#call('is_visible')
  }
  isMaximized(): Promise<boolean> {
    return this.#call('is_maximized')
  }
  isFocused(): Promise<boolean> {
    return this.#call('is_focused')
  }
  scaleFactor(): Promise<number> {
    return this.#call('scale_factor')
  }
  async outerPosition(): Promise<PhysicalPosition> {
    const { x, y } = await this.#call<{ x: number; y: number }>('outer_position')
    return new PhysicalPosition(x, y)
  }
  async innerPosition(): Promise<PhysicalPosition> {
    const { x, y } = await this.#call<{ x: number; y: number }>('inner_position')
    return new PhysicalPosition(x, y)
  }
  async outerSize(): Promise<PhysicalSize> {
    const { width, height } = await this.#call<{ width: number; height: number }>('outer_size')
    return new PhysicalSize(width, height)
  }
  async innerSize(): Promise<PhysicalSize> {
    const { width, height } = await this.#call<{ width: number; height: number }>('inner_size')
    return new PhysicalSize(width, height)
  }
  currentMonitor(): Promise<Monitor | null> {
    return this.#call('current_monitor')
  }

  /**
   * Runs `callback` once the creation this handle started has succeeded ('created') or failed
   * ('error', with the failure text). A callback added after the outcome runs at once.
   */
  once(event: 'created', callback: () => void): void
  once(event: 'error', callback: (error: string) => void): void
  once(event: CreationEvent, callback: (error: string) => void): void {
    if (this.#outcome) {
      if (this.#outcome.event === event) {
        const outcome = this.#outcome
        queueMicrotask(() => callback(outcome.event === 'error' ? outcome.error : ''))
      }
      return
    }
    this.#waiting.push({ event, callback: (error) => callback(error ?? '') })
  }

  /**
   * Starts creating a window and returns its handle at once; the outcome arrives as the handle's
   * 'created' or 'error' event (creating a label that exists fails there).
   */
  static create(label: string, options: WindowOptions): WindowHandle {
    const handle = new WindowHandle(label)
    invoke('plugin:webview|create_webview_window', { options: { ...options, label } }).then(
      () => handle.#settle({ event: 'created' }),
      (error: string) => handle.#settle({ event: 'error', error }),
    )
    return handle
  }

  /** Records the creation outcome and runs the callbacks waiting for it. */
  #settle(outcome: Outcome): void {
    if (this.#outcome) return
    this.#outcome = outcome
    for (const { event, callback } of this.#waiting.splice(0)) {
      if (event !== outcome.event) continue
      try {
        callback(outcome.event === 'error' ? outcome.error : undefined)
      } catch (error) {
        console.error('窗口事件处理失败:', error)
      }
    }
  }
}

/** The window whose page runs this script. */
export function getCurrentWindow(): WindowHandle {
  return new WindowHandle()
}

/** A handle for the window with that label (whether it exists or not). */
export function windowByLabel(label: string): WindowHandle {
  return new WindowHandle(label)
}

/** Handles of every window of the program. */
export async function getAllWindows(): Promise<WindowHandle[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows')
  return labels.map((label) => new WindowHandle(label))
}

/** Starts creating a window; see `WindowHandle.create`. */
export function createWindow(label: string, options: WindowOptions): WindowHandle {
  return WindowHandle.create(label, options)
}

/** Every monitor of the system, positions and sizes in physical pixels. */
export function availableMonitors(): Promise<Monitor[]> {
  return invoke<Monitor[]>('plugin:window|available_monitors')
}

/** The system's primary monitor, or null when none is known. */
export function primaryMonitor(): Promise<Monitor | null> {
  return invoke<Monitor | null>('plugin:window|primary_monitor')
}
