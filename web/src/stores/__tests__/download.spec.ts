import { beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, nextTick, watch } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { useDownloadStore } from '@/stores/download'
import type { TaskStatus } from '@/services/downloads/downloadTask'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('download store', () => {
  it('gives a new record the store members the caller left out and keeps what it gave', () => {
    const store = useDownloadStore()
    store.addTask({ id: 'a', orderId: 1, fileName: '1.zip', progress: 0, lastUpdate: 77, status: '' as TaskStatus })
    expect(store.getTask('a')).toMatchObject({
      id: 'a',
      orderId: 1,
      status: 'pending',
      progress: 0,
      downloadedBytes: 0,
      total_bytes: 0,
      speed: 0,
      serverInfo: null,
      supportsResume: false,
      error: null,
      retryCount: 0,
      lastUpdate: 77,
    })
    expect(typeof store.getTask('a')!.startTime).toBe('number')
  })

  it('names a record without an id', () => {
    const id = useDownloadStore().addTask({ fileName: 'x' })
    expect(id).toMatch(/^task_\d+_[0-9a-z]{1,9}$/)
  })

  it('merges a second add of one id as an update and keeps the first start time', () => {
    const store = useDownloadStore()
    store.addTask({ id: 'a', startTime: 5 })
    expect(store.addTask({ id: 'a', status: 'Downloading' })).toBe(true)
    expect(store.getTask('a')).toMatchObject({ startTime: 5, status: 'Downloading' })
  })

  it.each([
    [150, undefined, 100, 'completed'],
    [-5, undefined, 0, 'pending'],
    [null, undefined, 0, 'pending'],
    [100, 'Downloading', 100, 'Downloading'],
  ])('progress %s with status %s stores %s / %s', (progress, status, stored, shownStatus) => {
    const store = useDownloadStore()
    store.addTask({ id: 'a' })
    const changes: Record<string, unknown> = { progress }
    if (status) changes.status = status
    expect(store.updateTask('a', changes)).toBe(true)
    expect(store.getTask('a')).toMatchObject({ progress: stored, status: shownStatus })
    expect('endTime' in store.getTask('a')!).toBe(shownStatus === 'completed')
  })

  it('drops changes for a task it does not hold', () => {
    const store = useDownloadStore()
    expect(store.updateTask('nope', { progress: 3 })).toBe(false)
    expect(store.tasks.size).toBe(0)
  })

  it('lists the newest first and clears only completed records', () => {
    const store = useDownloadStore()
    store.addTask({ id: 'old', startTime: 1, status: 'Completed' })
    store.addTask({ id: 'err', startTime: 3, status: { Error: '404' } })
    store.addTask({ id: 'new', startTime: 2, status: 'Cancelled' })
    expect(store.downloadList.map((task) => task.id)).toEqual(['err', 'new', 'old'])
    expect(store.removeTaskAll()).toBe(1)
    expect([...store.tasks.keys()].sort()).toEqual(['err', 'new'])
    expect(store.removeTask('err')).toBe(true)
    expect(store.removeTask('err')).toBe(false)
  })

  describe('with a large table', () => {
    const LARGE = 10_000
    const history = (count: number) =>
      Array.from({ length: count }, (_, n) => ({ id: `h${n}`, status: 'Completed' as const, startTime: n + 1, progress: 100 }))

    it('adds a loaded history in one change and skips the ids it holds', async () => {
      const store = useDownloadStore()
      store.addTask({ id: 'h7', status: 'Downloading', startTime: 99_999 })
      const seen = vi.fn()
      watch(() => store.downloadList, seen)
      expect(store.addTasks(history(LARGE))).toHaveLength(LARGE - 1)
      await nextTick()
      expect(seen).toHaveBeenCalledTimes(1)
      expect(store.tasks.size).toBe(LARGE)
      expect(store.getTask('h7')!.status).toBe('Downloading')
      expect(store.getTask('h3')).toMatchObject({ status: 'Completed', progress: 100, startTime: 4, retryCount: 0 })
      expect(store.downloadList[0]!.id).toBe('h7')
      expect(store.downloadList[1]!.id).toBe(`h${LARGE - 1}`)
    })

    it('keeps every member of a parsed history as given, and a change of one record leaves those sharing its texts', () => {
      const store = useDownloadStore()
      const name = 't小满_601_颜色分类_红色.zip'
      const entry = (n: number) => ({
        id: `p${n}`,
        status: 'Completed',
        startTime: n + 1,
        fileName: name,
        file_name: name,
        final_file_name_actual: name,
        savePath: '/home/u/Downloads',
        file_path: `/home/u/Downloads/${n}/${name}`,
        content_type: 'application/zip',
      })
      const text = JSON.stringify(Array.from({ length: 3 }, (_, n) => entry(n)))
      store.addTasks(JSON.parse(text), { progress: 100, speed: 0 })
      for (const n of [0, 1, 2]) expect(store.getTask(`p${n}`)).toMatchObject({ ...entry(n), progress: 100, speed: 0 })
      store.updateTask('p1', { final_file_name_actual: 'renamed.zip', savePath: '/elsewhere' })
      expect(store.getTask('p1')).toMatchObject({ fileName: name, final_file_name_actual: 'renamed.zip', savePath: '/elsewhere' })
      for (const n of [0, 2]) expect(store.getTask(`p${n}`)).toMatchObject(entry(n))
    })

    it('changes its table in place: an add or an update leaves the table and every other record as they were', () => {
      const store = useDownloadStore()
      store.addTasks(history(LARGE))
      const table = store.tasks
      const others = [store.getTask('h0'), store.getTask(`h${LARGE - 1}`)]
      store.addTask({ id: 'new', startTime: LARGE + 1 })
      store.updateTask('h5', { progress: 40, status: 'Downloading' })
      store.updateTask('new', { status: { Error: 'refused' } })
      expect(store.tasks).toBe(table)
      expect([store.getTask('h0'), store.getTask(`h${LARGE - 1}`)]).toEqual(others)
      expect(store.getTask('h0')).toBe(others[0])
      expect(store.getTask(`h${LARGE - 1}`)).toBe(others[1])
      expect(store.getTask('h5')).toMatchObject({ progress: 40, status: 'Downloading' })
    })

    it('shows every change to the views that depend on it', async () => {
      const store = useDownloadStore()
      store.addTasks(history(3))
      const statuses = computed(() => store.downloadList.map((task) => `${task.id}:${JSON.stringify(task.status)}`))
      const steps: [string, () => unknown, string[]][] = [
        ['add', () => store.addTask({ id: 'a', startTime: 10 }), ['a:"pending"', 'h2:"Completed"', 'h1:"Completed"', 'h0:"Completed"']],
        ['update', () => store.updateTask('a', { status: { Error: 'x' } }), ['a:{"Error":"x"}', 'h2:"Completed"', 'h1:"Completed"', 'h0:"Completed"']],
        ['remove one', () => store.removeTask('h1'), ['a:{"Error":"x"}', 'h2:"Completed"', 'h0:"Completed"']],
        ['clear completed', () => store.removeTaskAll(), ['a:{"Error":"x"}']],
        ['add a batch', () => store.addTasks(history(1)), ['a:{"Error":"x"}', 'h0:"Completed"']],
      ]
      for (const [what, change, shown] of steps) {
        change()
        await nextTick()
        expect({ what, shown: statuses.value }).toEqual({ what, shown })
      }
    })
  })
})
