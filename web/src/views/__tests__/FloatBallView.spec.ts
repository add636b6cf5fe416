import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import FloatBallView from '@/views/float/FloatBallView.vue'
import { installFakeLayout } from '@/components/__tests__/fakeLayout'
import { captureConsole } from '@/__tests__/captureConsole'

const HOUR = 3_600_000
const shopA = { nick: '甲店:客服', type: 'tb', access_token: 'SECRET-ACCESS' }
const shopB = { nick: '乙店', type: 'dy', access_token: 'SECRET-ACCESS' }

function task(id: string, status: unknown, progress: number, userinfo: object = shopA, more: object = {}) {
  return { id, status, progress, userinfo, final_file_name_actual: `${id}.zip`, file_path: `/d/${id}.zip`, total_bytes: 1536, ...more }
}

let native: FakeNative
let files: Record<string, string>
let nativeTasks: () => unknown
let logs: unknown[][]
let wrapper: VueWrapper | undefined

beforeEach(() => {
  native = installFakeNative({ label: 'float', appDataDir: '/home/u/.local/share/app' })
  localStorage.clear()
  files = {}
  nativeTasks = () => []
  logs = captureConsole().calls
  native.answer('plugin:window|available_monitors', () => [
    { name: 'a', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1.5 },
  ])
  native.answer('plugin:window|scale_factor', () => 1.5)
  native.answer('plugin:window|outer_size', () => ({ width: 255, height: 75 }))
  native.answer('plugin:window|set_size', () => null)
  native.answer('plugin:window|set_position', () => null)
  native.answer('plugin:window|hide', () => null)
  native.answer('get_download_tasks', () => nativeTasks())
  native.answer('plugin:fs|exists', ({ path }) => path as string in files)
  native.answer('plugin:fs|read_text_file', ({ path }) => files[path as string])
  native.answer('open_file_in_directory', () => null)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  native.uninstall()
})

async function start(): Promise<VueWrapper> {
  wrapper = mount(FloatBallView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const sizes = () => native.calls('plugin:window|set_size').map(({ width, height }) => [width, height])
const positions = () => native.calls('plugin:window|set_position').map(({ x, y }) => [x, y])
const logged = (first: string) => logs.filter((values) => values[0] === first)
const groupView = (w: VueWrapper) =>
  w.findAll('.float-group').map((g) => ({
    nick: g.find('.float-group-nick').text(),
    status: g.find('.float-group-status-text').text(),
    bar: g.find('.float-progress-text').text(),
    tasks: g.findAll('.float-task').map((t) => [t.find('.float-task-name').text(), t.find('.float-task-status').text(), t.find('.float-task-size').text()]),
  }))

describe('the floating ball at start', () => {
  it('without tasks: collapsed size, default place, "展开总览" and the close control; the panel is empty', async () => {
    const w = await start()
    expect(sizes()).toEqual([[255, 75]])
    expect(positions()).toEqual([[500, 100]])
    expect(w.find('.float-label').text()).toBe('展开总览')
    expect(w.find('.float-close').attributes('title')).toBe('关闭悬浮球')
    expect(w.find('.float-badge').exists()).toBe(false)

    await w.find('.float-content').trigger('click')
    expect(sizes()).toEqual([[255, 75], [765, 915]])
    expect(w.find('.float-label').text()).toBe('收起总览')
    expect(w.find('.float-empty').text()).toBe('📥没有下载任务')
    expect(w.find('.float-summary').text()).toBe('总计:0 个任务下载中:0 个已完成:0 个')

    await w.find('.float-content').trigger('click')
    expect(sizes()).toEqual([[255, 75], [765, 915], [255, 75]])
    expect(w.find('.float-panel').exists()).toBe(false)

    await w.find('.float-close').trigger('click')
    expect(native.calls('plugin:window|hide')).toEqual([{}])
  })

  it.each([
    ['719 hours old', { x: 800.4, y: 300, timestamp: Date.now() - 719 * HOUR }, [800, 300], '读取到保存的位置:'],
    ['721 hours old', { x: 800, y: 300, timestamp: Date.now() - 721 * HOUR }, [500, 100], '位置数据已过期，使用默认位置'],
    ['without timestamp', { x: 800, y: 300 }, [500, 100], '位置数据已过期，使用默认位置'],
    ['beyond the right edge', { x: 5000, y: 2000, timestamp: Date.now() }, [1920 - 255, 1080 - 75], '读取到保存的位置:'],
  ])('a saved position %s', async (_what, saved, place, line) => {
    localStorage.setItem('float_ball_window_position', JSON.stringify(saved))
    await start()
    expect(positions()).toEqual([place])
    expect(logged(line)).toHaveLength(1)
  })

  it('falls back to the screen and to (500, 100) when the monitors and the size cannot be read', async () => {
    native.answer('plugin:window|available_monitors', () => {
      throw 'no monitors'
    })
    native.answer('plugin:window|outer_size', () => {
      throw 'no size'
    })
    localStorage.setItem('float_ball_window_position', '{')
    const w = await start()
    expect(logged('获取多屏信息失败，使用单屏逻辑:')).toHaveLength(1)
    expect(logged('读取本地存储失败:')).toHaveLength(1)
    expect(logged('恢复窗口位置失败:')).toEqual([['恢复窗口位置失败:', 'no size']])
    expect(positions()).toEqual([[500, 100]])
    expect(w.find('.float-bar').exists()).toBe(true)
  })
})

describe('tasks on the ball', () => {
  it('groups the native tasks and the histories, and follows the events', async () => {
    files['kvt_data/accounts.json'] = JSON.stringify({ currentAccount: { 甲店_tb: shopA, 乙店_dy: shopB, _tb: {} } })
    files['kvt_data/download_config.json'] = JSON.stringify({
      default: { history: [] },
      甲店_tb: { history: [task('h1', 'Completed', 100, { nick: '甲店', type: 'tb' }), task('n1', 'Completed', 100)] },
      乙店_dy: { history: [{ ...task('h2', 'Completed', 0, { nick: '乙店', type: 'dy' }), progress: undefined }] },
    })
    nativeTasks = () => [task('n1', 'Downloading', 40), task('n2', { Error: '请求失败: refused' }, 0)]
    const w = await start()
    expect(logged('账号加载完成:')).toEqual([['账号加载完成:', { count: 2, keys: ['甲店_tb', '乙店_dy'] }]])
    expect(w.find('.float-badge').text()).toBe('1')
    // Groups: 甲店 (40 + 0) / 2 = 20, 乙店 100 → ball progress 60.
    expect(w.find('.float-strip-fill').attributes('style')).toContain('width: 60%')

    await w.find('.float-content').trigger('click')
    expect(w.find('.float-summary').text()).toBe('总计:4 个任务下载中:1 个已完成:2 个')
    expect(groupView(w)).toEqual([
      {
        nick: '甲店:客服',
        status: '1个下载中',
        bar: '20.0%',
        tasks: [
          ['n1.zip', '下载中', '1.5 KB'],
          ['n2.zip', '请求失败: refused', '1.5 KB'],
          ['h1.zip', '已完成', '1.5 KB'],
        ],
      },
      { nick: '乙店', status: '已完成', bar: '100.0%', tasks: [['h2.zip', '已完成', '1.5 KB']] },
    ])
    expect(w.find('.float-task-status.task-status_Error').exists()).toBe(true)
    expect(w.find('.float-progress-fill').attributes('style')).toContain('background-color: rgb(255, 107, 107)')

    native.deliver('download-progress', task('n1', 'Completed', 100))
    native.deliver('download-progress', task('n3', 'Pending', 0, shopB))
    await flushPromises()
    expect(w.find('.float-summary').text()).toBe('总计:5 个任务下载中:1 个已完成:3 个')
    expect(groupView(w).map((g) => g.tasks.map((t) => t[0]))).toEqual([
      ['n2.zip', 'n1.zip', 'h1.zip'],
      ['n3.zip', 'h2.zip'],
    ])
    expect(groupView(w)[1]!.status).toBe('等待中')

    // No log line carries a token.
    expect(logged('tasktask')).toHaveLength(2)
    expect(JSON.stringify(logs)).not.toContain('SECRET-ACCESS')
  })

  it('merges events that arrive while the native list is read after the list', async () => {
    let answer: (tasks: unknown[]) => void = () => {}
    nativeTasks = () => new Promise((resolve) => (answer = resolve))
    const w = await start()
    native.deliver('download-progress', task('n1', 'Completed', 100))
    answer([task('n1', 'Downloading', 40)])
    await flushPromises()
    await w.find('.float-content').trigger('click')
    expect(groupView(w)[0]!.tasks).toEqual([['n1.zip', '已完成', '1.5 KB']])
  })

  it('drops tasks on "deleteTask-float" and keeps an emptied group until the next event', async () => {
    nativeTasks = () => [task('a', 'Completed', 100), task('b', 'Completed', 100), task('c', 'Completed', 100, shopB)]
    const w = await start()
    await w.find('.float-content').trigger('click')

    native.deliver('deleteTask-float', { type: 'one', data: { nick: '甲店_tb', taskId: 'a' } })
    await flushPromises()
    expect(groupView(w).map((g) => g.tasks.map((t) => t[0]))).toEqual([['b.zip'], ['c.zip']])

    native.deliver('deleteTask-float', { type: 'all', data: { nick: '甲店_tb' } })
    await flushPromises()
    expect(groupView(w).map((g) => [g.nick, g.tasks.length])).toEqual([
      ['甲店:客服', 0],
      ['乙店', 1],
    ])
    expect(logged('收到来自浮球窗口的消息:')).toHaveLength(2)

    native.deliver('download-progress', task('c', 'Completed', 100, shopB))
    await flushPromises()
    expect(groupView(w).map((g) => g.nick)).toEqual(['乙店'])

    // After unmounting the page hears nothing more.
    w.unmount()
    wrapper = undefined
    native.deliver('deleteTask-float', { type: 'all', data: { nick: '乙店_dy' } })
    expect(logged('收到来自浮球窗口的消息:')).toHaveLength(2)
  })

  it('opens a task in the file manager, the unpacked folder of an auto-unzipped archive, and toasts a failure', async () => {
    nativeTasks = () => [task('a', 'Completed', 100, shopA, { autoZip: true }), task('b', 'Completed', 100)]
    const w = await start()
    await w.find('.float-content').trigger('click')
    const names = w.findAll('.float-task-name')
    await names[0]!.trigger('click')
    native.answer('open_file_in_directory', () => {
      throw '文件不存在: /d/b.zip'
    })
    await names[1]!.trigger('click')
    await flushPromises()
    expect(native.calls('open_file_in_directory')).toEqual([{ path: '/d/a' }, { path: '/d/b.zip' }])
    expect(document.body.textContent).toContain('打开文件失败: 文件不存在: /d/b.zip')
  })

  it('a task followed through its progress events opens the folder its history entry says it was unpacked into', async () => {
    const w = await start()
    native.deliver('download-progress', task('a', 'Downloading', 40))
    native.deliver('download-progress', task('a', 'Completed', 100))
    native.deliver('download-progress', task('b', 'Completed', 100))
    await flushPromises()
    // The main window writes the history once each download has completed.
    files['kvt_data/download_config.json'] = JSON.stringify({
      甲店_tb: { history: [task('a', 'Completed', 100, { nick: '甲店:客服', type: 'tb' }, { autoZip: true })] },
    })
    await w.find('.float-content').trigger('click')
    const names = w.findAll('.float-task-name')
    await names[0]!.trigger('click')
    await names[1]!.trigger('click')
    await flushPromises()
    expect(native.calls('open_file_in_directory')).toEqual([{ path: '/d/a' }, { path: '/d/b.zip' }])
  })

  it('a drag that ends on the content area does not toggle the panel', async () => {
    native.answer('plugin:window|start_dragging', () => null)
    native.answer('plugin:window|outer_position', () => ({ x: 700, y: 300 }))
    const w = await start()
    await w.find('.float-bar').trigger('pointerdown', { button: 0, clientX: 50, clientY: 20 })
    document.dispatchEvent(new MouseEvent('pointermove', { clientX: 80, clientY: 30, buttons: 1 }))
    document.dispatchEvent(new MouseEvent('pointerup'))
    await w.find('.float-content').trigger('click')
    await w.find('.float-icon').trigger('click')
    await flushPromises()
    expect(native.calls('plugin:window|start_dragging')).toEqual([{}])
    expect(w.find('.float-panel').exists()).toBe(false)
    expect(native.calls('plugin:window|get_all_windows')).toEqual([])
  })

  it('a group of 2,000 tasks draws the rows in its list\'s view; a far task follows its events and opens', async () => {
    const layout = installFakeLayout(100)
    nativeTasks = () => Array.from({ length: 2000 }, (_, n) => task(`t${n}`, 'Completed', 100))
    const w = await start()
    await w.find('.float-content').trigger('click')
    await flushPromises()
    expect(w.find('.float-summary').text()).toBe('总计:2000 个任务下载中:0 个已完成:2000 个')
    const names = () => w.findAll('.float-task-name').map((name) => name.text())
    expect(names().length).toBeLessThan(20)
    expect(names()[0]).toBe('t0.zip')

    layout.scroll(w.find('.float-task-list').element, 20 * 1995)
    await flushPromises()
    expect(names()).toContain('t1999.zip')
    expect(names()).not.toContain('t0.zip')
    native.deliver('download-progress', task('t1998', 'Downloading', 10))
    await flushPromises()
    // A downloading task ranks first: it leaves the bottom for the top.
    expect(names()).not.toContain('t1998.zip')
    layout.scroll(w.find('.float-task-list').element, 0)
    await flushPromises()
    expect(groupView(w)[0]!.tasks[0]).toEqual(['t1998.zip', '下载中', '1.5 KB'])

    layout.scroll(w.find('.float-task-list').element, 20 * 1995)
    await flushPromises()
    await w.findAll('.float-task-name').find((name) => name.text() === 't1999.zip')!.trigger('click')
    await flushPromises()
    expect(native.calls('open_file_in_directory')).toEqual([{ path: '/d/t1999.zip' }])
  })
})
