import { describe, expect, it } from 'vitest'
import {
  groupStatusClass,
  groupStatusText,
  progressColor,
  progressText,
  taskStatusClass,
  taskStatusText,
  taskRowText,
  taskTooltip,
} from '../ballDisplay'
import type { DownloadTask } from '@/services/downloads/downloadTask'
import type { TaskGroup } from '../taskGroups'

function group(...statuses: DownloadTask['status'][]): TaskGroup {
  return { name: 'a_tb', progress: 0, userinfo: null, tasks: statuses.map((status, i) => ({ id: String(i), status })) }
}

describe('group display', () => {
  it.each([
    [['Downloading', 'Downloading', 'Completed'], 'status-downloading', '2个下载中'],
    [['Completed', 'Completed'], 'status-completed', '已完成'],
    [['Completed', 'Pending'], 'status-pending', '等待中'],
    [['Completed', { Error: 'x' }], 'status-pending', '等待中'],
    [['Paused'], 'status-pending', '等待中'],
  ] as const)('%j: %s, %s', (statuses, cls, text) => {
    const g = group(...statuses)
    expect(groupStatusClass(g)).toBe(cls)
    expect(groupStatusText(g)).toBe(text)
  })

  it.each([
    [0, '#ff6b6b', '0.0%'],
    [29.99, '#ff6b6b', '30.0%'],
    [30, '#6bcf7f', '30.0%'],
    [40, '#6bcf7f', '40.0%'],
    [100, '#6bcf7f', '100.0%'],
  ])('progress %d: bar %s, text %s', (progress, color, text) => {
    expect(progressColor(progress)).toBe(color)
    expect(progressText(progress)).toBe(text)
  })
})

describe('task display', () => {
  it.each([
    ['Downloading', '下载中', 'task-status_Downloading'],
    ['Pending', '等待中', 'task-status_Pending'],
    ['Completed', '已完成', 'task-status_Completed'],
    ['Paused', '已暂停', 'task-status_Paused'],
    [{ Error: '服务器返回错误状态: 404 Not Found' }, '服务器返回错误状态: 404 Not Found', 'task-status_Error'],
    ['Cancelled', '', 'task-status_Cancelled'],
  ] as const)('%j: %s in %s', (status, text, cls) => {
    expect(taskStatusText({ id: 'a', status })).toBe(text)
    expect(taskStatusClass({ id: 'a', status })).toBe(cls)
  })

  it.each([
    [{ final_file_name_actual: 'a(1).zip', file_name: 'a.zip' }, 'a(1).zip'],
    [{ final_file_name_actual: '', file_name: 'a.zip' }, 'a.zip'],
    [{}, ''],
  ])('tooltip of %j is %s', (names, tooltip) => {
    expect(taskTooltip({ id: 'a', ...names })).toBe(tooltip)
  })
})

describe('a task row', () => {
  const running: DownloadTask = { id: 'a', status: 'Downloading', progress: 10, final_file_name_actual: 'a.zip', total_bytes: 2048 }

  it.each([
    ['progress and speed', { progress: 60, speed: 512 }, true],
    ['the state', { status: 'Completed' }, false],
    ['an error message', { status: { Error: 'x' } }, false],
    ['the name', { final_file_name_actual: 'a(1).zip' }, false],
    ['the size', { total_bytes: 4096 }, false],
  ] as const)('a change of %s', (_what, change, kept) => {
    const before = taskRowText(running)
    const after = taskRowText({ ...running, ...change }, before)
    expect(after === before).toBe(kept)
    expect(after).toEqual(taskRowText({ ...running, ...change }))
  })

  it('shows name, tooltip, state and size', () => {
    expect(taskRowText(running)).toEqual({ name: 'a.zip', tooltip: 'a.zip', status: '下载中', statusClass: 'task-status_Downloading', size: '2 KB' })
  })
})
