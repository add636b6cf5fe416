import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { useBallTasks } from '../useBallTasks'
import { shownTasks } from '@/services/floatBall/taskGroups'

const shopA = { nick: '甲店', type: 'tb', access_token: 'SECRET' }
const shopB = { nick: '乙店', type: 'dy', access_token: 'SECRET' }
const task = (id: string, status: unknown, userinfo: object = shopA) => ({ id, status, progress: status === 'Completed' ? 100 : 10, userinfo })

let native: FakeNative
let files: Record<string, string>
let logs: unknown[][]

beforeEach(() => {
  native = installFakeNative({ label: 'float', appDataDir: '/home/u/.local/share/app' })
  files = {}
  logs = []
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => void logs.push(values))
  }
  native.answer('plugin:fs|exists', ({ path }) => (path as string) in files)
  native.answer('plugin:fs|read_text_file', ({ path }) => files[path as string])
})

afterEach(() => {
  vi.restoreAllMocks()
  native.uninstall()
})

function host() {
  let tasks!: ReturnType<typeof useBallTasks>
  const wrapper = mount(
    defineComponent({
      setup() {
        tasks = useBallTasks()
        return () => null
      },
    }),
  )
  return { wrapper, tasks }
}

const ids = (tasks: ReturnType<typeof useBallTasks>) => shownTasks(tasks.groups.value).map((shown) => shown.id)

describe('the ball\'s tasks', () => {
  it('merges the events held while the native list failed, and adds the histories it can read', async () => {
    let fail: (reason: string) => void = () => {}
    native.answer('get_download_tasks', () => new Promise((_, reject) => (fail = reject)))
    files['kvt_data/accounts.json'] = JSON.stringify({ currentAccount: { 甲店_tb: shopA, 乙店_dy: shopB } })
    files['kvt_data/download_config.json'] = JSON.stringify({ 乙店_dy: { history: [task('h1', 'Completed', shopB)] } })
    const { tasks } = host()
    await tasks.start()
    native.deliver('download-progress', task('e1', 'Downloading'))
    await flushPromises()
    expect(ids(tasks)).toEqual([])
    fail('native side gone')
    await flushPromises()
    expect(ids(tasks)).toEqual(['e1', 'h1'])
    expect(tasks.counts.value).toMatchObject({ total: 2, active: 1, completed: 1 })
    expect(logs.filter(([first]) => first === '获取下载任务失败:')).toHaveLength(1)
    expect(JSON.stringify(logs)).not.toContain('SECRET')
  })

  it('takes the download page\'s deletions out, and hears nothing once its view is gone', async () => {
    native.answer('get_download_tasks', () => [task('a', 'Completed'), task('b', 'Completed'), task('c', 'Completed', shopB)])
    const { wrapper, tasks } = host()
    await tasks.start()
    await flushPromises()
    native.deliver('deleteTask-float', { type: 'one', data: { nick: '甲店_tb', taskId: 'b' } })
    native.deliver('deleteTask-float', { type: 'all', data: { nick: '乙店_dy' } })
    native.deliver('deleteTask-float', { type: 'all', data: { nick: '丙店_tb' } })
    await flushPromises()
    expect(ids(tasks)).toEqual(['a'])
    expect([...tasks.groups.value.keys()]).toEqual(['甲店_tb', '乙店_dy'])

    wrapper.unmount()
    native.deliver('download-progress', task('d', 'Downloading'))
    native.deliver('deleteTask-float', { type: 'all', data: { nick: '甲店_tb' } })
    await flushPromises()
    expect(ids(tasks)).toEqual(['a'])
  })

  it('keeps the counts as they were through events that change none of them', async () => {
    native.answer('get_download_tasks', () => [task('a', 'Downloading'), task('b', 'Pending')])
    const { tasks } = host()
    await tasks.start()
    await flushPromises()
    const before = tasks.counts.value
    native.deliver('download-progress', { ...task('a', 'Downloading'), progress: 10.8 })
    await flushPromises()
    expect(tasks.counts.value).toBe(before)

    native.deliver('download-progress', task('a', 'Completed'))
    await flushPromises()
    expect(tasks.counts.value).toEqual({ progress: 55, total: 2, active: 1, completed: 1 })
  })
})
