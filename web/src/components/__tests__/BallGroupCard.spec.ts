import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import BallGroupCard from '../BallGroupCard.vue'
import type { DownloadTask } from '@/services/downloads/downloadTask'
import { mergeTask, regroup } from '@/services/floatBall/taskGroups'

const shop = { nick: '甲店', type: 'tb' }
const task = (id: string, status: DownloadTask['status'], progress: number): DownloadTask => ({
  id,
  status,
  progress,
  userinfo: shop,
  final_file_name_actual: `${id}.zip`,
  total_bytes: 2048,
})

const rows = (card: ReturnType<typeof mount>) =>
  card.findAll('.float-task').map((row) => [row.find('.float-task-name').text(), row.find('.float-task-status').text()])

describe('a group card', () => {
  it('follows the events in its rows and opens the task as it is now', async () => {
    let groups = regroup([task('a', 'Downloading', 10), task('b', 'Pending', 0)])
    const card = mount(BallGroupCard, { props: { group: groups.get('甲店_tb')! } })
    expect(rows(card)).toEqual([['a.zip', '下载中'], ['b.zip', '等待中']])
    expect(card.find('.float-group-status-text').text()).toBe('1个下载中')

    groups = mergeTask(groups, task('a', 'Downloading', 50))
    await card.setProps({ group: groups.get('甲店_tb')! })
    expect(card.find('.float-progress-text').text()).toBe('25.0%')

    const done = task('a', 'Completed', 100)
    groups = mergeTask(groups, done)
    await card.setProps({ group: groups.get('甲店_tb')! })
    expect(rows(card)).toEqual([['b.zip', '等待中'], ['a.zip', '已完成']])
    expect(card.find('.float-group-status-text').text()).toBe('等待中')

    await card.findAll('.float-task-name')[1]!.trigger('click')
    expect(card.emitted('open')).toEqual([[done]])
  })
})
