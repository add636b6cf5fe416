import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { captureConsole } from '@/__tests__/captureConsole'

// A fake window module: windows that record their operations, and creations whose outcome the
// test decides.
const fake = vi.hoisted(() => {
  type Outcome = { event: 'created' } | { event: 'error'; error: string }
  class FakeWindow {
    ops: unknown[][] = []
    minimized = false
    visible = true
    factor = 1
    failing: string | null = null
    waiting: Array<{ event: string; callback: (error: string) => void }> = []
    constructor(readonly label: string) {}
    #op(...op: unknown[]) {
      this.ops.push(op)
      return this.failing ? Promise.reject(this.failing) : Promise.resolve()
    }
    isMinimized = () => Promise.resolve(this.minimized)
    isVisible = () => Promise.resolve(this.visible)
    scaleFactor = () => (this.failing ? Promise.reject(this.failing) : Promise.resolve(this.factor))
    unminimize = () => this.#op('unminimize')
    show = () => this.#op('show')
    setFocus = () => this.#op('setFocus')
    setAlwaysOnTop = (value: boolean) => this.#op('setAlwaysOnTop', value)
    setPosition = (p: { x: number; y: number }) => this.#op('setPosition', p.x, p.y)
    setSize = (s: { width: number; height: number }) => this.#op('setSize', s.width, s.height)
    once(event: string, callback: (error: string) => void) {
      this.waiting.push({ event, callback })
    }
    settle(outcome: Outcome) {
      for (const w of this.waiting) if (w.event === outcome.event) w.callback('error' in outcome ? outcome.error : '')
    }
  }
  const state = {
    windows: [] as FakeWindow[],
    created: [] as Array<{ label: string; options: unknown; window: FakeWindow }>,
    listFailure: null as string | null,
    current: new FakeWindow('main'),
  }
  return { FakeWindow, state }
})

vi.mock('@/native/window', () => ({
  PhysicalSize: class {
    constructor(
      readonly width: number,
      readonly height: number,
    ) {}
  },
  PhysicalPosition: class {
    constructor(
      readonly x: number,
      readonly y: number,
    ) {}
  },
  getCurrentWindow: () => fake.state.current,
  getAllWindows: () =>
    fake.state.listFailure ? Promise.reject(fake.state.listFailure) : Promise.resolve(fake.state.windows),
  createWindow: (label: string, options: unknown) => {
    const window = new fake.FakeWindow(label)
    fake.state.created.push({ label, options, window })
    return window
  },
}))

const { setWindowSize, openMainWindow, openFloatWindow, MAIN_WINDOW_OPTIONS, FLOAT_WINDOW_OPTIONS } = await import(
  '../windows'
)

let native: FakeNative
let logs: string[]

beforeEach(() => {
  vi.useFakeTimers()
  native = installFakeNative()
  fake.state.windows = []
  fake.state.created = []
  fake.state.listFailure = null
  fake.state.current.ops = []
  fake.state.current.failing = null
  logs = captureConsole().firsts
  localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  native.uninstall()
})

describe('setWindowSize', () => {
  it.each([
    [170, 50, 1.5, 255, 75],
    [510, 610, 1.25, 637, 762],
    [160, 40, 1, 160, 40],
  ])('%i × %i at %f sets %i × %i physical pixels', async (width, height, factor, physicalWidth, physicalHeight) => {
    fake.state.current.factor = factor
    await setWindowSize(width, height)
    expect(fake.state.current.ops).toEqual([['setSize', physicalWidth, physicalHeight]])
    expect(logs).toContain('系统缩放比例：')
  })

  it('swallows and logs a failure', async () => {
    fake.state.current.failing = 'not allowed'
    await expect(setWindowSize(170, 50)).resolves.toBeUndefined()
    expect(logs).toContain('设置窗口尺寸失败：')
  })
})

describe('openMainWindow', () => {
  it('restores, shows and focuses an existing main window, on top for 100 ms', async () => {
    const main = new fake.FakeWindow('main')
    main.minimized = true
    main.visible = false
    fake.state.windows = [main, new fake.FakeWindow('float')]

    await expect(openMainWindow()).resolves.toBe(main)
    expect(main.ops).toEqual([['unminimize'], ['show'], ['setAlwaysOnTop', true], ['setFocus']])
    expect(fake.state.created).toEqual([])
    expect(logs).toEqual([
      '开始打开主窗口...',
      '当前所有窗口:',
      '主窗口已存在，显示并聚焦...',
      '窗口被最小化，取消最小化...',
      '窗口不可见，显示窗口...',
      '主窗口已聚焦',
    ])

    vi.advanceTimersByTime(99)
    expect(main.ops).toHaveLength(4)
    vi.advanceTimersByTime(1)
    expect(main.ops.at(-1)).toEqual(['setAlwaysOnTop', false])
  })

  it('creates the main window when there is none and drops always-on-top 500 ms after creation', async () => {
    fake.state.windows = [new fake.FakeWindow('float')]
    const handle = await openMainWindow()
    expect(fake.state.created).toHaveLength(1)
    const [{ label, options, window }] = fake.state.created
    expect(label).toBe('main')
    expect(options).toEqual(MAIN_WINDOW_OPTIONS)
    expect(handle).toBe(window)

    window.settle({ event: 'created' })
    expect(logs).toContain('主窗口创建成功')
    vi.advanceTimersByTime(499)
    expect(window.ops).toEqual([])
    vi.advanceTimersByTime(1)
    expect(window.ops).toEqual([['setAlwaysOnTop', false]])
  })

  it('ignores a failure of the late always-on-top drop', async () => {
    const main = new fake.FakeWindow('main')
    fake.state.windows = [main]
    await openMainWindow()
    main.failing = 'window gone'
    vi.advanceTimersByTime(100)
    await vi.runAllTimersAsync()
    expect(logs).not.toContain('打开主窗口失败：')
  })

  it('logs and rejects with the error of a failed window operation', async () => {
    fake.state.listFailure = 'not allowed'
    await expect(openMainWindow()).rejects.toBe('not allowed')
    expect(logs).toContain('打开主窗口失败：')
  })
})

describe('openFloatWindow', () => {
  it('with keepPosition tries to create even when the ball exists, keeping its saved place', async () => {
    localStorage.setItem('float_ball_window_position', '{"x":1,"y":2,"timestamp":3}')
    const float = new fake.FakeWindow('float')
    fake.state.windows = [new fake.FakeWindow('main'), float]

    const handle = await openFloatWindow(true)
    expect(fake.state.created).toHaveLength(1)
    expect(fake.state.created[0].label).toBe('float')
    expect(fake.state.created[0].options).toEqual(FLOAT_WINDOW_OPTIONS)
    expect(handle).toBe(fake.state.created[0].window)

    fake.state.created[0].window.settle({ event: 'error', error: 'a webview with label `float` already exists' })
    expect(logs).toContain('悬浮球窗口创建失败:')
    expect(float.ops).toEqual([])
    expect(localStorage.getItem('float_ball_window_position')).not.toBeNull()
  })

  it('without keepPosition forgets the saved place and puts the existing ball back at (500, 200)', async () => {
    localStorage.setItem('float_ball_window_position', '{"x":1,"y":2,"timestamp":3}')
    const float = new fake.FakeWindow('float')
    float.visible = false
    fake.state.windows = [new fake.FakeWindow('main'), float]

    await expect(openFloatWindow()).resolves.toBe(float)
    expect(localStorage.getItem('float_ball_window_position')).toBeNull()
    expect(float.ops).toEqual([['show'], ['setAlwaysOnTop', true], ['setPosition', 500, 200], ['setFocus']])
    expect(fake.state.created).toEqual([])
    expect(logs).toEqual(['当前所有窗口:', '悬浮球已存在，显示并聚焦...', '窗口不可见，显示窗口...', '主窗口已聚焦'])
  })

  it('creates the ball and sets it transparent once it is created', async () => {
    fake.state.windows = [new fake.FakeWindow('main')]
    native.answer('set_macos_window_transparent', () => null)
    await openFloatWindow(true)
    expect(logs).toContain('创建窗口')
    fake.state.created[0].window.settle({ event: 'created' })
    await vi.waitFor(() => expect(logs).toContain('macOS 窗口透明配置已生效'))
    expect(logs).toContain('悬浮球窗口创建成功')
    expect(native.calls('set_macos_window_transparent')).toHaveLength(1)
  })

  it('warns when the transparency call fails', async () => {
    await openFloatWindow(true)
    fake.state.created[0].window.settle({ event: 'created' })
    await vi.waitFor(() => expect(logs).toContain('设置 macOS 透明失败（非 macOS 系统可忽略）:'))
  })

  it('logs and rejects with the error of a failed window operation', async () => {
    fake.state.listFailure = 'not allowed'
    await expect(openFloatWindow()).rejects.toBe('not allowed')
    expect(logs).toContain('打开悬浮球失败：')
    expect(fake.state.created).toEqual([])
  })
})
