import { describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { RequestQueue } from '@/services/orderService/requestQueue'
import { PictureListQueue, type PictureListJob } from '../pictureListQueue'
import { deferred } from './scriptedOrderService'

// Jobs that record when they start and finish only when the test says so.
function jobsOf(keys: string[]) {
  const started: string[] = []
  const finishers = new Map<string, () => void>()
  const jobs: PictureListJob[] = keys.map((key, index) => {
    const name = `${key}${index}`
    return {
      key,
      run: () => {
        started.push(name)
        const done = deferred<void>()
        finishers.set(name, () => done.resolve())
        return done.promise
      },
    }
  })
  async function finish(name: string): Promise<void> {
    const finisher = finishers.get(name)
    if (!finisher) throw new Error(`${name} has not started`)
    finisher()
    await flushPromises()
  }
  return { jobs, started, finish }
}

describe('the picture-list queue', () => {
  it('sends one at a time, each after the previous was answered', async () => {
    const traffic = new RequestQueue()
    const queue = new PictureListQueue({ whenQuiet: () => traffic.whenQuiet() })
    const { jobs, started, finish } = jobsOf(['a', 'a', 'b'])
    queue.replace(jobs)
    await flushPromises()
    expect(started).toEqual(['a0'])
    await finish('a0')
    expect(started).toEqual(['a0', 'a1'])
    await finish('a1')
    await finish('b2')
    expect(started).toEqual(['a0', 'a1', 'b2'])
    await queue.whenIdle()
    expect(queue.pending).toBe(0)
  })

  it('holds the next one while a seller request of the page is in flight', async () => {
    const traffic = new RequestQueue()
    const queue = new PictureListQueue({ whenQuiet: () => traffic.whenQuiet() })
    const { jobs, started, finish } = jobsOf(['a', 'b'])
    queue.replace(jobs)
    await flushPromises()
    // The seller's request leaves while the first list is in flight.
    const sellers = deferred<string>()
    const request = traffic.run('seller', () => sellers.promise)
    await finish('a0')
    expect(started).toEqual(['a0'])
    sellers.resolve('reply')
    expect(await request).toBe('reply')
    await flushPromises()
    expect(started).toEqual(['a0', 'b1'])
  })

  it('drops the waiting requests of replaced rows and of a page left; the one in flight ends', async () => {
    const traffic = new RequestQueue()
    const queue = new PictureListQueue({ whenQuiet: () => traffic.whenQuiet() })
    const first = jobsOf(['a', 'b', 'c'])
    queue.replace(first.jobs)
    await flushPromises()
    const second = jobsOf(['x', 'y'])
    queue.replace(second.jobs)
    await first.finish('a0')
    expect(first.started).toEqual(['a0'])
    expect(second.started).toEqual(['x0'])

    queue.clear()
    await second.finish('x0')
    await queue.whenIdle()
    expect(second.started).toEqual(['x0'])
  })

  it('goes on after a request that failed', async () => {
    const queue = new PictureListQueue({ whenQuiet: () => Promise.resolve() })
    const ran: string[] = []
    queue.replace([
      { key: 'a', run: () => Promise.reject(new Error('no reply')) },
      { key: 'b', run: async () => void ran.push('b') },
    ])
    await queue.whenIdle()
    expect(ran).toEqual(['b'])
  })

  it.each([
    { what: 'nothing in view: the list order', keys: ['a', 'b', 'c'], seen: [], order: ['a0', 'b1', 'c2'] },
    { what: 'a row further down in view first', keys: ['a', 'b', 'c', 'c'], seen: ['c'], order: ['c2', 'c3', 'a0', 'b1'] },
    { what: 'rows in view in list order', keys: ['a', 'b', 'c', 'd'], seen: ['d', 'b'], order: ['b1', 'd3', 'a0', 'c2'] },
  ])('asks for the rows in view first: $what', async ({ keys, seen, order }) => {
    const queue = new PictureListQueue({ whenQuiet: () => Promise.resolve(), rowsInView: () => new Set(seen) })
    const { jobs, started, finish } = jobsOf(keys)
    queue.replace(jobs)
    for (let n = 0; n < keys.length; n++) {
      await flushPromises()
      await finish(started[n]!)
    }
    expect(started).toEqual(order)
  })

  it('looks again at what is in view before each request', async () => {
    let seen = 'c'
    const queue = new PictureListQueue({ whenQuiet: () => Promise.resolve(), rowsInView: () => new Set([seen]) })
    const { jobs, started, finish } = jobsOf(['a', 'b', 'c'])
    queue.replace(jobs)
    await flushPromises()
    seen = 'b' // the seller scrolled
    await finish('c2')
    expect(started).toEqual(['c2', 'b1'])
  })

  it('keeps the background turn only while the rows in view are asked for', async () => {
    const turns: string[] = []
    const queue = new PictureListQueue({
      whenQuiet: () => Promise.resolve(),
      rowsInView: () => new Set(['b']),
      reserve: () => {
        turns.push('kept')
        return () => turns.push('given back')
      },
    })
    const { jobs, started, finish } = jobsOf(['a', 'b', 'b', 'c'])
    queue.replace(jobs)
    await flushPromises()
    expect([started, turns]).toEqual([['b1'], ['kept']])
    await finish('b1')
    expect([started, turns]).toEqual([['b1', 'b2'], ['kept']])
    await finish('b2')
    expect([started, turns]).toEqual([['b1', 'b2', 'a0'], ['kept', 'given back']])
    await finish('a0')
    await finish('c3')
    await queue.whenIdle()
    expect(turns).toEqual(['kept', 'given back'])
  })

  it('keeps the background turn through a hold: no mark starts after the load, and one does once no row in view waits', async () => {
    const traffic = new RequestQueue()
    const queue = new PictureListQueue({
      whenQuiet: () => traffic.whenQuiet(),
      reserve: () => traffic.reserve('pictures'),
      rowsInView: () => new Set(['b']),
    })
    const sent: string[] = []
    const load = deferred<void>()
    void traffic.run('seller', () => load.promise)
    for (const name of ['mark 1', 'mark 2']) void traffic.run('marks', async () => void sent.push(name))
    const release = queue.hold()
    load.resolve()
    await flushPromises()
    expect(sent).toEqual([])

    // The new rows: none in view asks for nothing more, so the marks go.
    const { jobs, started } = jobsOf(['a'])
    queue.replace(jobs)
    release()
    await flushPromises()
    expect(started).toEqual(['a0'])
    expect(sent).toEqual(['mark 1', 'mark 2'])
  })
})
