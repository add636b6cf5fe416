// The floating ball's view of the downloads: tasks grouped per shop account, each group's
// tasks ordered by how much they need attention. Every function returns new groups and leaves
// the ones it was given alone, so the page can swap them in at once. A task list is never
// changed once a function here has returned it, which lets the facts read from a list (where
// each id stands, how many tasks are in which state) be kept with the list itself.
import { accountKeyOf } from '@/services/accountKey'
import { statusName, type DownloadTask, type StatusName, type TaskOwner, type TaskStatus } from '@/services/downloads/downloadTask'

export interface TaskGroup {
  /** The account key, or UNKNOWN_ACCOUNT. */
  name: string
  tasks: DownloadTask[]
  /** Mean of the tasks' progress, in percent. */
  progress: number
  /** The account record of the group's first task. */
  userinfo: TaskOwner | null | undefined
  /** Changed since the last regroup (histories added, tasks deleted): order and progress are due. */
  stale?: boolean
}

/** Account key → group, in the order the groups were first met. */
export type TaskGroups = Map<string, TaskGroup>

export const UNKNOWN_ACCOUNT = '未知账号'

const STATUS_RANKS: Readonly<Record<string, number>> = {
  Downloading: 1,
  Pending: 2,
  Paused: 3,
  Error: 4,
  Completed: 5,
} satisfies Partial<Record<StatusName, number>>
const OTHER_RANK = 999

export function statusRank(status: TaskStatus | null | undefined): number {
  return STATUS_RANKS[statusName(status)] ?? OTHER_RANK
}

export function groupKey(task: Pick<DownloadTask, 'userinfo'>): string {
  const owner = task.userinfo
  return owner?.nick ? accountKeyOf(owner) : UNKNOWN_ACCOUNT
}

function meanProgress(tasks: readonly DownloadTask[]): number {
  if (tasks.length === 0) return 0
  let sum = 0
  for (const task of tasks) sum += Number(task.progress) || 0
  return sum / tasks.length
}

/** How many tasks of a list are in the states the ball counts. */
export interface TaskTally {
  downloading: number
  pending: number
  completed: number
}

const tallies = new WeakMap<readonly DownloadTask[], TaskTally>()
const positions = new WeakMap<readonly DownloadTask[], Map<string, number>>()

/** The tally of a task list, counted once per list. */
export function taskTally(tasks: readonly DownloadTask[]): TaskTally {
  let tally = tallies.get(tasks)
  if (!tally) {
    tally = { downloading: 0, pending: 0, completed: 0 }
    for (const task of tasks) {
      const name = statusName(task.status)
      if (name === 'Downloading') tally.downloading++
      else if (name === 'Pending') tally.pending++
      else if (name === 'Completed') tally.completed++
    }
    tallies.set(tasks, tally)
  }
  return tally
}

/** The first task of the list with the id. */
export function taskWithId(tasks: readonly DownloadTask[], id: string): DownloadTask | undefined {
  const index = positionOf(tasks, id)
  return index === -1 ? undefined : tasks[index]
}

/** The ids of the list in order: `previous` itself when they are the same. */
export function taskIds(tasks: readonly DownloadTask[], previous?: readonly string[]): readonly string[] {
  if (previous && previous.length === tasks.length && tasks.every((task, index) => task.id === previous[index])) {
    return previous
  }
  return tasks.map((task) => task.id)
}

/** Where the first task with the id stands in the list; -1 when none has it. */
function positionOf(tasks: readonly DownloadTask[], id: string): number {
  let byId = positions.get(tasks)
  if (!byId) {
    byId = new Map()
    for (let index = 0; index < tasks.length; index++) {
      if (!byId.has(tasks[index]!.id)) byId.set(tasks[index]!.id, index)
    }
    positions.set(tasks, byId)
  }
  return byId.get(id) ?? -1
}

/** Groups a whole task list: per account, ranked (equal ranks keep list order), with progress. */
export function regroup(tasks: readonly DownloadTask[]): TaskGroups {
  const groups: TaskGroups = new Map()
  for (const task of tasks) {
    const name = groupKey(task)
    let group = groups.get(name)
    if (!group) {
      group = { name, tasks: [], progress: 0, userinfo: task.userinfo }
      groups.set(name, group)
    }
    group.tasks.push(task)
  }
  for (const group of groups.values()) {
    // Array.prototype.sort is stable, so equal ranks keep their order.
    group.tasks.sort((a, b) => statusRank(a.status) - statusRank(b.status))
    group.progress = meanProgress(group.tasks)
  }
  return groups
}

/** Every task of every group, in the order shown. */
export function shownTasks(groups: TaskGroups): DownloadTask[] {
  return [...groups.values()].flatMap((group) => group.tasks)
}

/** The group as a regroup of its tasks (in their shown order) would make it; null when empty. */
function settled(name: string, tasks: DownloadTask[]): TaskGroup | null {
  if (tasks.length === 0) return null
  const userinfo = tasks[0]!.userinfo
  tasks.sort((a, b) => statusRank(a.status) - statusRank(b.status))
  return { name, tasks, progress: meanProgress(tasks), userinfo }
}

/**
 * The ranked group with the task at `index` replaced by one of the same id and rank: the list
 * stays ranked as it is, so it is not sorted again, and ids and tallies stand as they did
 * (each counted state has a rank of its own).
 */
function replacedInPlace(group: TaskGroup, index: number, task: DownloadTask): TaskGroup {
  const tasks = group.tasks.slice()
  tasks[index] = task
  tallies.set(tasks, taskTally(group.tasks))
  const byId = positions.get(group.tasks)
  if (byId) positions.set(tasks, byId)
  return { name: group.name, tasks, progress: meanProgress(tasks), userinfo: tasks[0]!.userinfo }
}

/**
 * Puts one task in place of the one with its id, or appends it, and regroups. The result is
 * the regroup of all shown tasks with that change; only the groups it touches (and those
 * changed since the last regroup) are rebuilt, the others are handed on as they are, so the
 * page redraws only what changed. A progress event, which keeps the task's rank, replaces it
 * where it stands without ranking the group again.
 */
export function mergeTask(groups: TaskGroups, task: DownloadTask): TaskGroups {
  let holder: TaskGroup | undefined
  let index = -1
  for (const group of groups.values()) {
    index = positionOf(group.tasks, task.id)
    if (index !== -1) {
      holder = group
      break
    }
  }
  const name = groupKey(task)
  // A task that changes accounts moves among the groups: rare enough for a whole regroup.
  if (holder && holder.name !== name) {
    const tasks = shownTasks(groups)
    tasks[tasks.indexOf(holder.tasks[index]!)] = task
    return regroup(tasks)
  }
  const next: TaskGroups = new Map()
  for (const group of groups.values()) {
    if (group === holder && !group.stale && statusRank(group.tasks[index]!.status) === statusRank(task.status)) {
      next.set(group.name, replacedInPlace(group, index, task))
    } else if (group === holder || group.name === name || group.stale) {
      const tasks = [...group.tasks]
      if (group === holder) tasks[index] = task
      // An emptied group has no place in the shown order: the task starts it anew at the end.
      else if (group.name === name && tasks.length > 0) tasks.push(task)
      const rebuilt = settled(group.name, tasks)
      if (rebuilt) next.set(group.name, rebuilt)
    } else if (group.tasks.length > 0 && group.userinfo !== group.tasks[0]!.userinfo) {
      next.set(group.name, { ...group, userinfo: group.tasks[0]!.userinfo })
    } else {
      next.set(group.name, group)
    }
  }
  if (!next.has(name) && !holder) next.set(name, { name, tasks: [task], progress: Number(task.progress) || 0, userinfo: task.userinfo })
  return next
}

/** The copy of a history entry that the ball shows: progress and speed always set. */
export function historyCopy(entry: DownloadTask): DownloadTask {
  const progress = entry.progress ?? (entry.status === 'Completed' ? 100 : 0)
  return { ...entry, progress, speed: entry.speed ?? 0 }
}

/**
 * Adds history entries to the groups that exist, or to new groups of their own. Entries
 * without an id and tasks already shown are skipped; existing groups keep their order and
 * progress until the next regroup.
 */
export function addHistory(groups: TaskGroups, entries: readonly DownloadTask[]): TaskGroups {
  const next: TaskGroups = new Map()
  for (const [name, group] of groups) next.set(name, { ...group, tasks: [...group.tasks] })
  for (const entry of entries) {
    if (!entry?.id) continue
    const copy = historyCopy(entry)
    const name = groupKey(entry)
    const group = next.get(name)
    if (!group) {
      next.set(name, { name, tasks: [copy], progress: Number(copy.progress) || 0, userinfo: entry.userinfo, stale: true })
    } else if (!group.tasks.some((task) => task.id === entry.id)) {
      group.tasks.push(copy)
      group.stale = true
    }
  }
  return next
}

/** The payload of "deleteTask-float", sent when the download page deletes finished downloads. */
export interface DeleteTaskMessage {
  type: 'one' | 'all' | string
  data: { nick: string; taskId?: string }
}

/** Drops one task, or all tasks, of an account; the emptied group stays until the next regroup. */
export function deleteTasks(groups: TaskGroups, message: DeleteTaskMessage): TaskGroups {
  const name = message?.data?.nick
  const group = name === undefined ? undefined : groups.get(name)
  if (!group) return groups
  let tasks: DownloadTask[] = []
  if (message.type === 'one') {
    const index = group.tasks.findIndex((task) => task.id === message.data.taskId)
    if (index === -1) return groups
    tasks = group.tasks.filter((_, position) => position !== index)
  }
  const next: TaskGroups = new Map(groups)
  next.set(group.name, { ...group, tasks, stale: true })
  return next
}

export interface BallCounts {
  /** Mean of the groups' progress, whole percent. */
  progress: number
  total: number
  active: number
  completed: number
}

export function ballCounts(groups: TaskGroups): BallCounts {
  const all = [...groups.values()]
  const progress = all.length === 0 ? 0 : Math.round(all.reduce((sum, group) => sum + group.progress, 0) / all.length)
  let total = 0
  let active = 0
  let completed = 0
  for (const group of all) {
    const tally = taskTally(group.tasks)
    total += group.tasks.length
    active += tally.downloading + tally.pending
    completed += tally.completed
  }
  return { progress, total, active, completed }
}

export function sameCounts(a: BallCounts, b: BallCounts): boolean {
  return a.progress === b.progress && a.total === b.total && a.active === b.active && a.completed === b.completed
}
