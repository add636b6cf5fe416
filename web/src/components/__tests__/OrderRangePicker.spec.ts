import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import ElementPlus from 'element-plus'
import OrderRangePicker from '@/components/OrderRangePicker.vue'
import { RANGE_SHORTCUTS } from '@/services/orderList/tradeQuery'

const panels = () => document.body.querySelectorAll('.el-date-range-picker')

let mounted: VueWrapper | undefined

function mountPicker(initial: [Date, Date] | null = null) {
  const value = ref<[Date, Date] | null>(initial)
  const changes: Array<[Date, Date] | null> = []
  const Host = defineComponent(() => () =>
    h(OrderRangePicker, {
      modelValue: value.value,
      'onUpdate:modelValue': (v: [Date, Date] | null) => (value.value = v),
      onChange: (v: [Date, Date] | null) => changes.push(v),
      class: 'order-filter-bar__range',
      rangeSeparator: '至',
      startPlaceholder: '开始日期',
      endPlaceholder: '结束日期',
      shortcuts: RANGE_SHORTCUTS,
    }),
  )
  mounted = mount(Host, { attachTo: document.body, global: { plugins: [ElementPlus] } })
  return { wrapper: mounted, value, changes }
}

afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  document.body.innerHTML = ''
})

describe('order range picker', () => {
  it('draws the library range field, with no panel until it first opens', async () => {
    const { wrapper } = mountPicker()
    await flushPromises()
    const field = wrapper.find('.el-range-editor')
    expect(field.classes()).toEqual(
      expect.arrayContaining(['el-date-editor', 'el-date-editor--datetimerange', 'order-filter-bar__range']),
    )
    const inputs = field.findAll('input')
    expect(inputs.map((i) => i.attributes('placeholder'))).toEqual(['开始日期', '结束日期'])
    expect(field.find('.el-range-separator').text()).toBe('至')
    expect(panels()).toHaveLength(0)
  })

  it('shows a value set from outside before the panel exists', async () => {
    const { wrapper } = mountPicker([new Date(2026, 11, 1, 8, 5, 0), new Date(2026, 11, 16, 23, 59, 59)])
    await flushPromises()
    const inputs = wrapper.findAll('.el-range-editor input')
    expect(inputs.map((i) => (i.element as HTMLInputElement).value)).toEqual([
      '2026-12-01 08:05:00',
      '2026-12-16 23:59:59',
    ])
    expect(panels()).toHaveLength(0)
  })

  it('builds the panel on opening, picks a shortcut and keeps the panel once closed', async () => {
    const { wrapper, value, changes } = mountPicker()
    // A click: the press, then the focus that opens the picker.
    const input = wrapper.find('.el-range-editor input')
    await input.trigger('mousedown')
    ;(input.element as HTMLInputElement).focus()
    await flushPromises()
    expect(panels()).toHaveLength(1)
    const shortcuts = [...document.body.querySelectorAll<HTMLElement>('.el-picker-panel__shortcut')]
    expect(shortcuts.map((s) => s.textContent?.trim())).toEqual(['最近一周', '最近一个月', '最近三个月'])

    shortcuts[0].click()
    // The change is sent once the picker has closed.
    await flushPromises()
    await nextTick()
    await flushPromises()
    expect(value.value).toHaveLength(2)
    const [start, end] = value.value as [Date, Date]
    expect(Math.round((end.getTime() - start.getTime()) / 86_400_000)).toBe(7)
    expect(changes).toHaveLength(1)
    expect(input.attributes('aria-expanded')).toBe('false')
    expect(panels()).toHaveLength(1)
  })
})
