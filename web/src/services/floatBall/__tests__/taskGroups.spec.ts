import { describe, expect, it } from 'vitest'
import {
  addHistory,
  ballCounts,
  deleteTasks,
  mergeTask,
  regroup,
  statusRank,
  UNKNOWN_ACCOUNT,
  shownTasks,
  taskIds,
  taskTally,
  type TaskGroups,
} from '../taskGroups'
import type { DownloadTask } from '@/services/downloads/downloadTask'

const shopA = { nick: '甲店:客服', type: 'tb', access_token: 'A-TOKEN' }
const shopB = { nick: '乙店', type: 'dy' }

function task(id: string, status: DownloadTask['status'], progress: number | undefined, userinfo: DownloadTask['userinfo'] = shopA): DownloadTask {
  return { id, status, progress, userinfo, final_file_name_actual: `${id}.zip`, total_bytes: 1024 }
}

/** Each group's name with its task ids in order, and its progress. */
function view(groups: TaskGroups) {
  return [...groups.values()].map((g) => ({ name: g.name, ids: g.tasks.map((t) => t.id), progress: g.progress }))
}

/** The groups after a sequence of "download-progress" events, from no groups at all. */
function afterEvents(events: DownloadTask[]): TaskGroups {
  return events.reduce((groups, event) => mergeTask(groups, event), new Map() as TaskGroups)
}

describe('status ranks', () => {
  it.each([
    ['Downloading', 1],
    ['Pending', 2],
    ['Paused', 3],
    [{ Error: '请求失败: x' }, 4],
    ['Completed', 5],
    ['Cancelled', 999],
    ['completed', 999],
    [undefined, 999],
  ] as const)('%j has rank %d', (status, rank) => {
    expect(statusRank(status)).toBe(rank)
  })
})

describe('regroup', () => {
  it('groups per account key, ranks the tasks and keeps the list order within a rank', () => {
    const groups = regroup([
      task('c', 'Completed', 100),
      task('e', { Error: 'boom' }, 10),
      task('p1', 'Pending', 0),
      task('b', 'Downloading', 50, shopB),
      task('d', 'Downloading', 40),
      task('p2', 'Pending', 0),
      task('x', 'Cancelled', 0, null),
    ])
    expect(view(groups)).toEqual([
      { name: '甲店_tb', ids: ['d', 'p1', 'p2', 'e', 'c'], progress: 30 },
      { name: '乙店_dy', ids: ['b'], progress: 50 },
      { name: UNKNOWN_ACCOUNT, ids: ['x'], progress: 0 },
    ])
    expect(groups.get('甲店_tb')!.userinfo).toBe(shopA)
  })

  it('counts a missing progress as 0', () => {
    expect(view(regroup([task('a', 'Pending', undefined), task('b', 'Downloading', 50)]))[0]!.progress).toBe(25)
  })
})

describe('events', () => {
  it('follow one download from its add to its completion in place', () => {
    const groups = afterEvents([
      task('a', 'Pending', 0),
      task('b', 'Completed', 100, shopB),
      task('a', 'Downloading', 0),
      task('a', 'Downloading', 40),
      task('c', 'Pending', 0),
    ])
    expect(view(groups)).toEqual([
      { name: '甲店_tb', ids: ['a', 'c'], progress: 20 },
      { name: '乙店_dy', ids: ['b'], progress: 100 },
    ])
    expect(ballCounts(groups)).toEqual({ progress: 60, total: 3, active: 2, completed: 1 })

    const done = mergeTask(groups, task('a', 'Completed', 100))
    expect(view(done)[0]).toEqual({ name: '甲店_tb', ids: ['c', 'a'], progress: 50 })
    expect(ballCounts(done)).toEqual({ progress: 75, total: 3, active: 1, completed: 2 })
    // The groups handed in are left as they were.
    expect(view(groups)[0]!.ids).toEqual(['a', 'c'])
  })

  it('one Downloading at 40 % and one Completed elsewhere give ball progress 70 and one active', () => {
    const groups = afterEvents([task('a', 'Downloading', 40), task('b', 'Completed', 100, shopB)])
    expect(ballCounts(groups)).toEqual({ progress: 70, total: 2, active: 1, completed: 1 })
  })

  it('drop a group whose last task moved to another account', () => {
    const groups = afterEvents([task('a', 'Pending', 0), task('a', 'Pending', 0, shopB)])
    expect(view(groups)).toEqual([{ name: '乙店_dy', ids: ['a'], progress: 0 }])
  })

  describe('on a ranked group', () => {
    const ranked = () =>
      regroup([
        task('d1', 'Downloading', 10),
        task('d2', 'Downloading', 20),
        task('p', 'Pending', 0),
        task('e', { Error: 'x' }, 0),
        task('c', 'Completed', 100),
        task('x', 'Cancelled', 0),
      ])

    it.each([
      ['progress keeps every task in place', task('d2', 'Downloading', 60), ['d1', 'd2', 'p', 'e', 'c', 'x'], 2, 1],
      ['a start joins the downloads after those before it', task('e', 'Downloading', 0), ['d1', 'd2', 'e', 'p', 'c', 'x'], 3, 1],
      ['a completion goes before the completed tasks after it', task('d1', 'Completed', 100), ['d2', 'p', 'e', 'd1', 'c', 'x'], 1, 2],
      ['a pause goes after the pending tasks', task('x', 'Paused', 0), ['d1', 'd2', 'p', 'x', 'e', 'c'], 2, 1],
      ['another unranked state stays among the last', task('c', 'Cancelled', 100), ['d1', 'd2', 'p', 'e', 'c', 'x'], 2, 0],
      ['a new task joins its rank at the end', task('n', 'Pending', 0), ['d1', 'd2', 'p', 'n', 'e', 'c', 'x'], 2, 1],
    ])('%s', (_what, event, ids, downloading, completed) => {
      const groups = ranked()
      const merged = mergeTask(groups, event)
      expect(view(merged)[0]!.ids).toEqual(ids)
      expect(merged.get('甲店_tb')!.tasks.find((shown) => shown.id === event.id)).toBe(event)
      expect(taskTally(merged.get('甲店_tb')!.tasks)).toMatchObject({ downloading, completed })
      // The ids stay the same array while the order stands.
      const before = taskIds(groups.get('甲店_tb')!.tasks)
      const after = taskIds(merged.get('甲店_tb')!.tasks, before)
      expect(after).toEqual(ids)
      expect(after === before).toBe(before.join() === ids.join())
      // The counts before the event still stand for the groups handed in.
      expect(ballCounts(groups)).toEqual({ progress: 22, total: 6, active: 3, completed: 1 })
    })
  })

  it('without groups the ball shows 0', () => {
    expect(ballCounts(new Map())).toEqual({ progress: 0, total: 0, active: 0, completed: 0 })
  })
})

describe('addHistory', () => {
  const shown = () => regroup([task('a', 'Downloading', 40)])

  it('adds copies to existing groups and creates new ones, skipping shown ids and entries without id', () => {
    const groups = addHistory(shown(), [
      { id: 'a', status: 'Completed', userinfo: shopA },
      { id: 'h1', status: 'Completed', userinfo: { nick: '甲店', type: 'tb' } },
      { id: '', status: 'Completed', userinfo: shopA },
      { id: 'h2', status: 'Completed', progress: 80, userinfo: shopB },
      { id: 'h3', status: 'Completed', userinfo: shopB },
    ])
    // Existing groups keep their order and progress; new groups start with their first copy.
    expect(view(groups)).toEqual([
      { name: '甲店_tb', ids: ['a', 'h1'], progress: 40 },
      { name: '乙店_dy', ids: ['h2', 'h3'], progress: 80 },
    ])
    expect(groups.get('甲店_tb')!.tasks[1]).toMatchObject({ progress: 100, speed: 0 })
    expect(groups.get('乙店_dy')!.tasks[1]).toMatchObject({ progress: 100, speed: 0 })
  })

  it.each([
    [{ status: 'Completed' }, 100, 0],
    [{ status: 'Error' }, 0, 0],
    [{ status: 'Completed', progress: 0, speed: 5 }, 0, 5],
  ] as const)('the copy of %j has progress %d and speed %d', (entry, progress, speed) => {
    const groups = addHistory(new Map(), [{ id: 'h', userinfo: shopA, ...entry }])
    expect(groups.get('甲店_tb')!.tasks[0]).toMatchObject({ progress, speed })
  })

  it('the next event regroups the history entries with the native tasks', () => {
    const groups = addHistory(shown(), [{ id: 'h1', status: 'Completed', userinfo: shopA }])
    expect(view(mergeTask(groups, task('a', 'Downloading', 60)))).toEqual([
      { name: '甲店_tb', ids: ['a', 'h1'], progress: 80 },
    ])
  })
})

describe('deleteTasks', () => {
  const groups = () =>
    regroup([task('a', 'Completed', 100), task('b', 'Completed', 100), task('c', 'Completed', 100, shopB)])

  it.each([
    ['one task of an account', { type: 'one', data: { nick: '甲店_tb', taskId: 'a' } }, [['b'], ['c']]],
    ['all tasks of an account', { type: 'all', data: { nick: '甲店_tb' } }, [[], ['c']]],
    ['an id the account does not hold', { type: 'one', data: { nick: '甲店_tb', taskId: 'c' } }, [['a', 'b'], ['c']]],
    ['an account without group', { type: 'all', data: { nick: '丙店_jd' } }, [['a', 'b'], ['c']]],
    ['a bare nick', { type: 'all', data: { nick: '甲店' } }, [['a', 'b'], ['c']]],
  ])('%s', (_what, message, ids) => {
    expect(view(deleteTasks(groups(), message)).map((g) => g.ids)).toEqual(ids)
  })

  it('an emptied group stays until the next event drops it', () => {
    const emptied = deleteTasks(groups(), { type: 'all', data: { nick: '甲店_tb' } })
    expect([...emptied.keys()]).toEqual(['甲店_tb', '乙店_dy'])
    expect([...mergeTask(emptied, task('c', 'Completed', 100, shopB)).keys()]).toEqual(['乙店_dy'])
  })
})

describe('mergeTask against a whole regroup', () => {
  // The plain rule: replace the task with the same id in the shown list, or append it, and
  // regroup everything.
  function byRegroup(groups: TaskGroups, event: DownloadTask): TaskGroups {
    const tasks = shownTasks(groups)
    const index = tasks.findIndex((shown) => shown.id === event.id)
    if (index === -1) tasks.push(event)
    else tasks[index] = event
    return regroup(tasks)
  }
  const full = (groups: TaskGroups) =>
    [...groups.values()].map((g) => ({ name: g.name, ids: g.tasks.map((t) => t.id), progress: g.progress, nick: g.userinfo?.nick }))

  // A small deterministic generator, so that a failure can be replayed.
  function random(seed: number) {
    return () => {
      seed = (seed * 1103515245 + 12345) % 2147483648
      return seed / 2147483648
    }
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('gives the same groups and counts over a long random sequence (seed %d)', (seed) => {
    const next = random(seed)
    const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!
    const owners = [shopA, { nick: '甲店', type: 'tb' }, shopB, { nick: '丙店', type: 'jd' }, null]
    const statuses: DownloadTask['status'][] = ['Pending', 'Downloading', 'Paused', 'Completed', 'Cancelled', { Error: 'x' }]
    let incremental: TaskGroups = new Map()
    let reference: TaskGroups = new Map()
    const incrementalViews: unknown[] = []
    const referenceViews: unknown[] = []
    for (let step = 0; step < 400; step++) {
      const roll = next()
      if (roll < 0.08) {
        const entries = [0, 1, 2].map(() => task(`t${Math.floor(next() * 30)}`, 'Completed', pick([100, undefined]), pick(owners)))
        incremental = addHistory(incremental, entries)
        reference = addHistory(reference, entries)
      } else if (roll < 0.14) {
        const message = pick([
          { type: 'one', data: { nick: pick(['甲店_tb', '乙店_dy', '丙店_jd']), taskId: `t${Math.floor(next() * 30)}` } },
          { type: 'all', data: { nick: pick(['甲店_tb', '乙店_dy', '丙店_jd']) } },
        ])
        incremental = deleteTasks(incremental, message)
        reference = deleteTasks(reference, message)
      } else {
        // Mostly a task keeps its account; now and then one moves.
        const id = `t${Math.floor(next() * 30)}`
        const owner = next() < 0.05 ? pick(owners) : owners[Number(id.substring(1)) % owners.length]
        const event = task(id, pick(statuses), Math.floor(next() * 101), owner)
        incremental = mergeTask(incremental, event)
        reference = byRegroup(reference, event)
        incrementalViews.push([full(incremental), ballCounts(incremental)])
        referenceViews.push([full(reference), ballCounts(reference)])
      }
    }
    expect(incrementalViews).toEqual(referenceViews)
  })

  it('hands on the groups the event does not touch as they are', () => {
    const groups = regroup([task('a', 'Downloading', 10), task('b', 'Downloading', 10, shopB)])
    const merged = mergeTask(groups, task('a', 'Downloading', 20))
    expect(merged.get('乙店_dy')).toBe(groups.get('乙店_dy'))
    expect(merged.get('甲店_tb')).not.toBe(groups.get('甲店_tb'))
  })
})
