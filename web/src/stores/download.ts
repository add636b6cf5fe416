// The page's table of download task records: callers add a task once its download started,
// the root component merges every "download-progress" event into it, the download page shows
// it. Each window has its own.
import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { logger } from '@/services/logger'
import type { DownloadTask } from '@/services/downloads/downloadTask'

/** Members the store gives a new record when the caller did not. */
function ownDefaults(now: number): Partial<DownloadTask> {
  return {
    status: 'pending',
    progress: 0,
    downloadedBytes: 0,
    total_bytes: 0,
    speed: 0,
    startTime: now,
    lastUpdate: now,
    serverInfo: null,
    supportsResume: false,
    error: null,
    retryCount: 0,
  }
}

function newTaskId(now: number): string {
  return `task_${now}_${Math.random().toString(36).substring(2, 11)}`
}

function clampProgress(value: unknown): number {
  const number = typeof value === 'number' && !Number.isNaN(value) ? value : 0
  return Math.min(100, Math.max(0, number))
}

export const useDownloadStore = defineStore('download', () => {
  const tasks = ref(new Map<string, DownloadTask>())

  const downloadList = computed(() =>
    [...tasks.value.values()].sort((a, b) => Number(b.startTime ?? 0) - Number(a.startTime ?? 0)),
  )

  function replaceWith(id: string, record: DownloadTask): void {
    const copy = new Map(tasks.value)
    copy.set(id, record)
    tasks.value = copy
  }

  function updateTask(id: string, changes: Partial<DownloadTask>): boolean {
    const old = tasks.value.get(id)
    if (!old) {
      logger.warn('⚠️ Store: 找不到任务', id)
      return false
    }
    logger.log('🔄 Store: 更新任务', id, changes)
    const applied = { ...changes }
    if ('progress' in applied) {
      applied.progress = clampProgress(applied.progress)
      if ((applied.progress as number) >= 100 && !('status' in applied)) {
        applied.status = 'completed'
        applied.endTime = Date.now()
      }
    }
    replaceWith(id, { ...old, ...applied, id, lastUpdate: Date.now() })
    logger.log('✅ Store: 任务更新完成')
    return true
  }

  function addTask(record: Partial<DownloadTask>): string | boolean {
    const now = Date.now()
    const id = typeof record.id === 'string' && record.id ? record.id : newTaskId(now)
    if (tasks.value.has(id)) {
      logger.log('🔄 Store: 任务已存在，更新')
      return updateTask(id, record)
    }
    const created: DownloadTask = { ...record, id }
    for (const [name, value] of Object.entries(ownDefaults(now))) {
      const given = created[name]
      if (given === undefined || given === null || given === '' || given === 0 || given === false) created[name] = value
    }
    created.lastUpdate = typeof record.lastUpdate === 'number' && record.lastUpdate ? record.lastUpdate : now
    replaceWith(id, created)
    logger.log('🟢 Store: 任务添加', created)
    return id
  }

  function getTask(id: string): DownloadTask | undefined {
    return tasks.value.get(id)
  }

  function removeTask(id: string): boolean {
    if (!tasks.value.delete(id)) {
      logger.warn('⚠️ Store: 任务不存在 ', id)
      return false
    }
    logger.log('🗑️ Store: 任务移除 ', id)
    return true
  }

  function removeTaskAll(): number {
    let removed = 0
    for (const [id, record] of [...tasks.value]) {
      if (record.status === 'Completed') {
        tasks.value.delete(id)
        removed += 1
      }
    }
    logger.log(`🗑️ Store: 已移除 ${removed} 个已完成的任务`)
    return removed
  }

  return { tasks, downloadList, addTask, updateTask, updateProgress: updateTask, getTask, removeTask, removeTaskAll }
})
