import { describe, expect, it, vi } from 'vitest'
import { nextTick, watch } from 'vue'
import { eventBus, notifyDownloadStatus } from '../eventBus'

describe('notifyDownloadStatus', () => {
  it('reaches a watcher twice for the same trade in different turns', async () => {
    const seen: unknown[] = []
    const stop = watch(
      () => eventBus.downloadStatusUpdated,
      (notice) => seen.push(notice),
    )
    vi.spyOn(Date, 'now').mockReturnValue(1000)

    notifyDownloadStatus('3141592653', 'img')
    await nextTick()
    notifyDownloadStatus('3141592653', 'img')
    await nextTick()
    notifyDownloadStatus(['1', '2'], 'temp')
    await nextTick()
    stop()

    expect(seen).toEqual([
      { orderId: '3141592653', type: 'img', timestamp: 1000 },
      { orderId: '3141592653', type: 'img', timestamp: 1000 },
      { orderId: ['1', '2'], type: 'temp', timestamp: 1000 },
    ])
    expect(seen[0]).not.toBe(seen[1])
  })
})
