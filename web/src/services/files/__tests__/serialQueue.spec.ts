import { describe, expect, it } from 'vitest'
import { SerialQueue } from '../serialQueue'

describe('SerialQueue', () => {
  it('starts each operation after the previous one settled, failures included, in call order', async () => {
    const queue = new SerialQueue()
    const events: string[] = []
    const step = (name: string, fail = false) => async () => {
      events.push(`${name} start`)
      await new Promise((resolve) => setTimeout(resolve, 5))
      events.push(`${name} end`)
      if (fail) throw new Error(name)
      return name
    }
    const results = await Promise.allSettled([queue.run(step('a')), queue.run(step('b', true)), queue.run(step('c'))])
    expect(events).toEqual(['a start', 'a end', 'b start', 'b end', 'c start', 'c end'])
    expect(results.map((result) => result.status)).toEqual(['fulfilled', 'rejected', 'fulfilled'])
  })
})
