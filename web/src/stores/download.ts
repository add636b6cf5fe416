// The page's table of download task records: callers add a task once its download started,
// the root component merges every "download-progress" event into it, the download page shows
// it. Each window has its own.
//
// A history can hold thousands of records, so the table is changed in place and the views are
// told once per change (and once for a whole loaded history): an add or an update costs the
// same whatever the table's size. The records themselves are plain objects that are replaced,
// never changed, so a view sees a changed record as a new one.
import { computed, shallowRef, triggerRef } from 'vue'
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

// A parsed history gives every text member a string of its own, though a record names its
// archive three times and most records share their folder, type and state: taken from `seen`,
// equal texts are held once.
function shareStrings(record: DownloadTask, seen: Map<string, string>): void {
  for (const name in record) {
    const value = record[name]
    if (typeof value !== 'string') continue
    const first = seen.get(value)
    if (first === undefined) seen.set(value, value)
    else record[name] = first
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
  const tasks = shallowRef(new Map<string, DownloadTask>())
  // Accounts whose saved history the table took in this session. The history only gains
  // entries of records the table holds, so a later visit of the download page need not read
  // and parse the whole settings file again. A removal forgets them all: an entry whose removal
  // from the file failed is to come back on the next visit.
  const historiesTaken = new Set<string>()

  const downloadList = computed(() =>
    [...tasks.value.values()].sort((a, b) => Number(b.startTime ?? 0) - Number(a.startTime ?? 0)),
  )

  /** Tells the views that depend on the table that it changed. */
  function changed(): void {
    triggerRef(tasks)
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
    tasks.value.set(id, { ...old, ...applied, id, lastUpdate: Date.now() })
    changed()
    logger.log('✅ Store: 任务更新完成')
    return true
  }

  /**
   * The new record of an id the store does not hold yet, with `laid` over the caller's members.
   * With `strings`, a text member equal to one met before takes that one's string.
   */
  function created(
    id: string,
    record: Partial<DownloadTask>,
    now: number,
    laid?: Partial<DownloadTask>,
    strings?: Map<string, string>,
  ): DownloadTask {
    const made: DownloadTask = { ...record, ...laid, id }
    if (strings) shareStrings(made, strings)
    for (const [name, value] of Object.entries(ownDefaults(now))) {
      const given = made[name]
      if (given === undefined || given === null || given === '' || given === 0 || given === false) made[name] = value
    }
    made.lastUpdate = typeof record.lastUpdate === 'number' && record.lastUpdate ? record.lastUpdate : now
    return made
  }

  function idOf(record: Partial<DownloadTask>, now: number): string {
    return typeof record.id === 'string' && record.id ? record.id : newTaskId(now)
  }

  function addTask(record: Partial<DownloadTask>): string | boolean {
    const now = Date.now()
    const id = idOf(record, now)
    if (tasks.value.has(id)) {
      logger.log('🔄 Store: 任务已存在，更新')
      return updateTask(id, record)
    }
    const made = created(id, record, now)
    tasks.value.set(id, made)
    changed()
    logger.log('🟢 Store: 任务添加', made)
    return id
  }

  /**
   * Adds a loaded history at once: each record as `addTask` adds a new one, the views told once.
   * Records whose id the store holds already are left as they are. `laid` goes over each new
   * record's members, so that a long history is copied once. Returns the ids added.
   */
  function addTasks(records: readonly Partial<DownloadTask>[], laid?: Partial<DownloadTask>): string[] {
    const now = Date.now()
    const added: string[] = []
    const strings = new Map<string, string>()
    for (const record of records) {
      const id = idOf(record, now)
      if (tasks.value.has(id)) continue
      tasks.value.set(id, created(id, record, now, laid, strings))
      added.push(id)
    }
    if (added.length > 0) changed()
    logger.log('🟢 Store: 任务添加', `${added.length} 条`)
    return added
  }

  /** Whether the saved history of the account (its key) was taken in since the last removal. */
  function tookHistoryOf(key: string): boolean {
    return historiesTaken.has(key)
  }

  function historyTaken(key: string): void {
    historiesTaken.add(key)
  }

  function getTask(id: string): DownloadTask | undefined {
    return tasks.value.get(id)
  }

  function removeTask(id: string): boolean {
    historiesTaken.clear()
    if (!tasks.value.delete(id)) {
      logger.warn('⚠️ Store: 任务不存在 ', id)
      return false
    }
    changed()
    logger.log('🗑️ Store: 任务移除 ', id)
    return true
  }

  function removeTaskAll(): number {
    historiesTaken.clear()
    let removed = 0
    for (const [id, record] of [...tasks.value]) {
      if (record.status === 'Completed') {
        tasks.value.delete(id)
        removed += 1
      }
    }
    if (removed > 0) changed()
    logger.log(`🗑️ Store: 已移除 ${removed} 个已完成的任务`)
    return removed
  }

  return {
    tasks,
    downloadList,
    addTask,
    addTasks,
    updateTask,
    updateProgress: updateTask,
    getTask,
    removeTask,
    removeTaskAll,
    tookHistoryOf,
    historyTaken,
  }
})
