import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, reactive } from 'vue'
import ElementPlus, { ElSelect } from 'element-plus'
import OrderFilterBar from '@/components/OrderFilterBar.vue'
import { initialFilters, type SearchType } from '@/services/orderList/tradeQuery'

const optionItems = () => document.body.querySelectorAll('.el-select-dropdown__item')

let mounted: VueWrapper | undefined

function mountBar(status = '', searchType: SearchType = 'tid') {
  const form = reactive({ status, searchType, keyword: '', timeRange: null as [Date, Date] | null })
  const statusChanges: string[] = []
  const Host = defineComponent(() => () =>
    h(OrderFilterBar, {
      status: form.status,
      'onUpdate:status': (v: string) => (form.status = v),
      timeRange: form.timeRange,
      searchType: form.searchType,
      'onUpdate:searchType': (v: SearchType) => (form.searchType = v),
      keyword: form.keyword,
      filters: initialFilters(),
      onStatusChange: () => statusChanges.push(form.status),
    }),
  )
  mounted = mount(Host, { attachTo: document.body, global: { plugins: [ElementPlus] } })
  return { wrapper: mounted, form, statusChanges }
}

const shown = (wrapper: VueWrapper, css: string) => wrapper.find(`${css} .el-select__placeholder`).text()

afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  document.body.innerHTML = ''
})

describe('order filter bar', () => {
  it("shows the chosen status and search type while their option lists are not built", async () => {
    const { wrapper, form } = mountBar('WAIT_SELLER_SEND_GOODS', 'num_iid')
    await flushPromises()
    expect(optionItems()).toHaveLength(0)
    expect(shown(wrapper, '.order-filter-bar__status')).toBe('等待发货')
    expect(shown(wrapper, '.order-filter-bar__type')).toBe('宝贝id')

    form.status = ''
    form.searchType = 'tid'
    await flushPromises()
    expect(shown(wrapper, '.order-filter-bar__status')).toBe('请选择商品状态')
    expect(shown(wrapper, '.order-filter-bar__type')).toBe('单号')
  })

  it('a status chosen from the list becomes the value and asks for a load', async () => {
    const { wrapper, form, statusChanges } = mountBar()
    const status = wrapper.findAllComponents(ElSelect)[0]!
    status.vm.$emit('update:modelValue', 'WAIT_SELLER_SEND_GOODS')
    status.vm.$emit('change', 'WAIT_SELLER_SEND_GOODS')
    await flushPromises()
    expect(form.status).toBe('WAIT_SELLER_SEND_GOODS')
    expect(statusChanges).toEqual(['WAIT_SELLER_SEND_GOODS'])
    expect(shown(wrapper, '.order-filter-bar__status')).toBe('等待发货')
  })
})
