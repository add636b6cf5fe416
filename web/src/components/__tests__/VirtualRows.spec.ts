import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h } from 'vue'
import VirtualRows from '../VirtualRows.vue'
import { rowOffsets, rowsBetween } from '@/services/virtualRange'
import { installFakeLayout } from './fakeLayout'

interface Row {
  id: string
  tall?: boolean
}

const rows = (count: number): Row[] => Array.from({ length: count }, (_, n) => ({ id: `r${n}` }))

function mountList(items: Row[], estimate: (row: Row) => number = () => 20) {
  return mount(VirtualRows<Row>, {
    props: { items, itemKey: (row: Row) => row.id, estimate, rowClass: 'row', overscan: 40 },
    slots: { default: ({ item }: { item: Row }) => h('span', item.tall ? `${item.id} tall` : item.id) },
    attachTo: document.body,
  })
}

const drawn = (wrapper: ReturnType<typeof mountList>) =>
  wrapper.findAll('.row').map((row) => [row.attributes('data-row-index'), row.text()])

afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('the rows a view covers', () => {
  it.each([
    ['the top', 0, 50, { start: 0, end: 5 }],
    ['a row boundary', 20, 40, { start: 2, end: 4 }],
    ['inside a row', 25, 26, { start: 2, end: 3 }],
    ['above the list', -100, 5, { start: 0, end: 1 }],
    ['beyond the end', 1000, 2000, { start: 10, end: 10 }],
  ])('%s', (_what, top, bottom, range) => {
    expect(rowsBetween(rowOffsets(() => 10, 10), top, bottom)).toEqual(range)
  })

  it('rows of different heights', () => {
    const offsets = rowOffsets((n) => (n % 2 ? 30 : 10), 4)
    expect([...offsets]).toEqual([0, 10, 40, 50, 80])
    expect(rowsBetween(offsets, 45, 55)).toEqual({ start: 2, end: 4 })
  })
})

describe('a list that draws only the rows in view', () => {
  it('draws a view of rows with their list positions, keeps the full height, and follows the scrolling', async () => {
    const layout = installFakeLayout(100)
    const list = mountList(rows(10_000))
    await flushPromises()
    // 100 px of view and 40 px each way at 20 px a row: 7 rows.
    expect(drawn(list)).toEqual([0, 1, 2, 3, 4, 5, 6].map((n) => [String(n), `r${n}`]))
    const body = list.find('.virtual-rows > div')
    expect(body.attributes('style')).toContain('padding-bottom: 199860px')

    layout.scroll(list.element, 20 * 5000)
    await flushPromises()
    expect(drawn(list).map(([index]) => Number(index))).toEqual([4998, 4999, 5000, 5001, 5002, 5003, 5004, 5005, 5006])
    expect(body.attributes('style')).toContain('padding-top: 99960px')
  })

  it('takes drawn rows at their measured height', async () => {
    installFakeLayout(100)
    let report: (entries: unknown[]) => void = () => {}
    const watched: Element[] = []
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: (entries: unknown[]) => void) {
          report = callback
        }
        observe(element: Element) {
          watched.push(element)
        }
        unobserve() {}
        disconnect() {}
      },
    )
    const list = mountList(rows(100))
    await flushPromises()
    const firstRow = watched.find((element) => element.getAttribute('data-row-key') === 'r0')!
    // The first row wraps to 60 px: the rest start 40 px lower, and fewer of them are drawn.
    report([{ target: firstRow, borderBoxSize: [{ blockSize: 60 }] }])
    await flushPromises()
    expect(list.find('.virtual-rows > div').attributes('style')).toContain('padding-bottom: 1900px')
    expect(drawn(list)).toHaveLength(5)
  })

  it('follows items replaced under the same key, and the estimates they change', async () => {
    installFakeLayout(100)
    const items = rows(100)
    const list = mountList(items, (row) => (row.tall ? 60 : 20))
    await flushPromises()
    const padding = () => list.find('.virtual-rows > div').attributes('style')
    expect(padding()).toContain('padding-bottom: 1860px')
    const tall = (ids: string[]) => items.map((row) => (ids.includes(row.id) ? { ...row, tall: true } : { ...row }))

    // A row out of view that grows makes the list longer only.
    await list.setProps({ items: tall(['r50']) })
    expect(drawn(list).map(([, text]) => text)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6'])
    expect(padding()).toContain('padding-bottom: 1900px')

    await list.setProps({ items: tall(['r1', 'r50']) })
    expect(drawn(list).map(([, text]) => text)).toEqual(['r0', 'r1 tall', 'r2', 'r3', 'r4'])
    expect(padding()).toContain('padding-bottom: 1940px')
  })

  it('draws the rows of a list that is not laid out yet, and follows a shorter list', async () => {
    const list = mountList(rows(3))
    expect(drawn(list).map(([, id]) => id)).toEqual(['r0', 'r1', 'r2'])
    await list.setProps({ items: rows(3).slice(1) })
    expect(drawn(list)).toEqual([
      ['0', 'r1'],
      ['1', 'r2'],
    ])
  })
})
