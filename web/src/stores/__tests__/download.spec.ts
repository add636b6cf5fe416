import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useDownloadStore } from '@/stores/download'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('download store', () => {
  it('gives a new record the store members the caller left out and keeps what it gave', () => {
    const store = useDownloadStore()
    store.addTask({ id: 'a', orderId: 1, fileName: '1.zip', progress: 0, lastUpdate: 77, status: '' })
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
})
