// The floating ball's tasks: the native list read once, every account's history added to it,
// the "download-progress" events merged in and the download page's deletions taken out. The
// view only places the ball and draws `groups` and `counts`.
import { computed, onUnmounted, shallowRef } from 'vue'
import { ElMessage } from 'element-plus'
import { logger } from '@/services/logger'
import { onDownloadProgress, openDownloadedFile } from '@/services/downloads/downloadBridge'
import type { DownloadTask } from '@/services/downloads/downloadTask'
import { readAccountKeys } from '@/services/files/accountFile'
import { readHistory } from '@/services/files/downloadConfigFile'
import { onDeleteTask, openableTask, readNativeTasks } from '@/services/floatBall/ballSources'
import {
  addHistory,
  ballCounts,
  deleteTasks,
  sameCounts,
  mergeTask,
  regroup,
  type BallCounts,
  type DeleteTaskMessage,
  type TaskGroups,
} from '@/services/floatBall/taskGroups'

export function useBallTasks() {
  const groups = shallowRef<TaskGroups>(new Map())
  // The same counts stay the same object: most events change none of them, and then neither
  // the bar nor the summary is drawn again.
  const counts = computed<BallCounts>((previous) => {
    const next = ballCounts(groups.value)
    return previous && sameCounts(previous, next) ? previous : next
  })
  const stops: (() => void)[] = []

  // Events that arrive while the native list is fetched are newer than (or as new as) the
  // list, so they are merged after it instead of being overwritten by it.
  let heldEvents: DownloadTask[] | null = []

  function onTask(task: DownloadTask): void {
    logger.log('tasktask', task)
    if (heldEvents) heldEvents.push(task)
    else groups.value = mergeTask(groups.value, task)
  }

  async function loadAccountKeys(): Promise<string[]> {
    try {
      const keys = await readAccountKeys()
      logger.log('账号加载完成:', { count: keys.length, keys })
      return keys
    } catch (error) {
      logger.error('加载账号列表失败:', error)
      return []
    }
  }

  async function loadNativeTasks(): Promise<void> {
    try {
      groups.value = regroup(await readNativeTasks())
    } catch (error) {
      logger.error('获取下载任务失败:', error)
    }
    const held = heldEvents ?? []
    heldEvents = null
    for (const task of held) groups.value = mergeTask(groups.value, task)
  }

  async function loadHistories(keys: string[]): Promise<void> {
    logger.log('开始获取历史下载记录')
    for (const key of keys) {
      try {
        const history = await readHistory(key)
        logger.log(`账号 ${key} 的历史记录:`, history)
        groups.value = addHistory(groups.value, history)
      } catch (error) {
        logger.error(`获取账号 ${key} 的历史记录失败:`, error)
      }
    }
  }

  async function loadTasks(): Promise<void> {
    const keys = await loadAccountKeys()
    await loadNativeTasks()
    await loadHistories(keys)
  }

  function removeDeleted(message: DeleteTaskMessage): void {
    logger.log('收到来自浮球窗口的消息:', message)
    groups.value = deleteTasks(groups.value, message)
  }

  /** Follows the events, loads the tasks without waiting for them, then follows the deletions. */
  async function start(): Promise<void> {
    stops.push(await onDownloadProgress(onTask))
    void loadTasks()
    try {
      stops.push(await onDeleteTask(removeDeleted))
    } catch (error) {
      logger.error('设置事件监听器失败:', error)
    }
  }

  /** Shows the task in the file manager; a failure is the one toast of the panel. */
  async function openTask(task: DownloadTask): Promise<void> {
    const result = await openDownloadedFile(await openableTask(task))
    if (!result.success) ElMessage.error(result.message)
  }

  onUnmounted(() => {
    for (const stop of stops.splice(0)) stop()
  })

  return { groups, counts, start, openTask }
}
