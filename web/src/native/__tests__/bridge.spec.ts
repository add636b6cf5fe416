import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from './fakeNative'

// Each test loads the bridge afresh: its event table and ready state live in the module.
async function loadBridge() {
  vi.resetModules()
  return import('@/native')
}

let native: FakeNative

beforeEach(() => {
  native = installFakeNative()
})

afterEach(() => {
  native.uninstall()
  delete window.__KVT_BRIDGE__
  vi.restoreAllMocks()
})

describe('invoke', () => {
  it('sends the command and its arguments and resolves to the value', async () => {
    const { invoke } = await loadBridge()
    native.answer('list_download_tasks', () => [{ id: 'a' }])
    native.answer('greet', () => undefined)

    await expect(invoke('list_download_tasks', { nick: 'x' })).resolves.toEqual([{ id: 'a' }])
    await expect(invoke('greet')).resolves.toBeNull()
    expect(native.messages).toEqual([
      { cmd: 'list_download_tasks', args: { nick: 'x' } },
      { cmd: 'greet', args: {} },
    ])
  })

  it.each([
    ['a command failure', 'start_download', '任务不存在'],
    ['an unknown name', 'no_such_command', 'Command no_such_command not found'],
  ])('rejects with the plain text of %s', async (_what, cmd, text) => {
    const { invoke } = await loadBridge()
    native.answer('start_download', () => {
      throw '任务不存在'
    })
    const failure = await invoke(cmd).catch((reason: unknown) => reason)
    expect(failure).toBe(text)
  })

  it('rejects with a text when the handler itself fails or answers nonsense', async () => {
    const { invoke } = await loadBridge()
    window.webkit = {
      messageHandlers: { kvt: { postMessage: () => Promise.reject(new Error('handler gone')) } },
    }
    await expect(invoke('greet')).rejects.toBe('handler gone')

    window.webkit = { messageHandlers: { kvt: { postMessage: async () => 'hello' } } }
    await expect(invoke('greet')).rejects.toBe('malformed reply to greet')
  })

  it('rejects when the page runs outside the program', async () => {
    const { invoke } = await loadBridge()
    native.uninstall()
    await expect(invoke('greet')).rejects.toBe('native bridge unavailable')
  })

  it('keeps answers apart when they arrive out of order', async () => {
    const { invoke } = await loadBridge()
    native.answer('slow', () => new Promise((resolve) => setTimeout(() => resolve('slow'), 20)))
    native.answer('fast', () => 'fast')
    const slow = invoke('slow')
    const fast = invoke('fast')
    expect(await fast).toBe('fast')
    expect(await slow).toBe('slow')
  })
})

describe('events', () => {
  it('delivers events by name until unlistened', async () => {
    const { listen } = await loadBridge()
    const progress: unknown[] = []
    const other: unknown[] = []
    const unlisten = await listen('download-progress', (event) => progress.push(event.payload))
    await listen('deleteTask-float', (event) => other.push(event.payload))

    native.deliver('download-progress', { id: 't1', progress: 10 })
    native.deliver('deleteTask-float', { type: 'all', data: { nick: 'shop_tb' } })
    unlisten()
    native.deliver('download-progress', { id: 't1', progress: 20 })

    expect(progress).toEqual([{ id: 't1', progress: 10 }])
    expect(other).toEqual([{ type: 'all', data: { nick: 'shop_tb' } }])
  })

  it('keeps delivering to the other listeners when one throws', async () => {
    const { listen } = await loadBridge()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: string[] = []
    await listen('download-progress', () => {
      throw new Error('broken listener')
    })
    await listen('download-progress', () => seen.push('second'))
    native.deliver('download-progress', {})
    expect(seen).toEqual(['second'])
  })

  it('once hears a single event', async () => {
    const { once } = await loadBridge()
    const seen: unknown[] = []
    await once('deep-link://new-url', (event) => seen.push(event.payload))
    native.deliver('deep-link://new-url', ['velmor-58173620://a'])
    native.deliver('deep-link://new-url', ['velmor-58173620://b'])
    expect(seen).toEqual([['velmor-58173620://a']])
  })

  it('emits to every window or to one', async () => {
    const { emit, emitTo } = await loadBridge()
    native.answer('plugin:event|emit', () => null)
    native.answer('plugin:event|emit_to', () => null)
    await emit('deleteTask-float', { type: 'one', data: { nick: 'n_tb', taskId: 't' } })
    await emitTo('float', 'ping')
    expect(native.calls('plugin:event|emit')).toEqual([
      { event: 'deleteTask-float', payload: { type: 'one', data: { nick: 'n_tb', taskId: 't' } } },
    ])
    expect(native.calls('plugin:event|emit_to')).toEqual([{ target: 'float', event: 'ping', payload: null }])
  })
})

describe('ready', () => {
  it('announces the page once and learns its window', async () => {
    const { announceReady, getCurrentWindow, path } = await loadBridge()
    expect(window.__KVT_BRIDGE__).toBeDefined()
    expect(getCurrentWindow().label).toBe('')

    const info = await announceReady()
    await announceReady()

    expect(info).toEqual({ label: 'main', appDataDir: '/home/u/.local/share/app' })
    expect(native.messages.filter((m) => (m as { ready?: boolean }).ready)).toHaveLength(1)
    expect(getCurrentWindow().label).toBe('main')
    expect(await path.appDataDir()).toBe('/home/u/.local/share/app')
  })
})

describe('windows', () => {
  it('addresses a window by label, the calling window without one', async () => {
    const { getCurrentWindow, windowByLabel, PhysicalSize, PhysicalPosition } = await loadBridge()
    native.answer('plugin:window|set_size', () => null)
    native.answer('plugin:window|set_position', () => null)
    native.answer('plugin:window|scale_factor', () => 1.25)
    native.answer('plugin:window|outer_size', () => ({ width: 200, height: 60 }))

    await getCurrentWindow().setSize(new PhysicalSize(255, 75))
    await windowByLabel('float').setPosition(new PhysicalPosition(500, 200))
    expect(await windowByLabel('float').scaleFactor()).toBe(1.25)
    expect(await getCurrentWindow().outerSize()).toEqual(new PhysicalSize(200, 60))

    expect(native.calls('plugin:window|set_size')).toEqual([{ width: 255, height: 75 }])
    expect(native.calls('plugin:window|set_position')).toEqual([{ label: 'float', x: 500, y: 200 }])
    expect(native.calls('plugin:window|scale_factor')).toEqual([{ label: 'float' }])
  })

  it('lists every window as handles', async () => {
    const { getAllWindows } = await loadBridge()
    native.answer('plugin:window|get_all_windows', () => ['main', 'float'])
    expect((await getAllWindows()).map((w) => w.label)).toEqual(['main', 'float'])
  })

  it('reports a creation as created or as failed with the text', async () => {
    const { createWindow } = await loadBridge()
    const labels = new Set(['main'])
    native.answer('plugin:webview|create_webview_window', (args) => {
      const { label } = args.options as { label: string }
      if (labels.has(label)) throw `a webview with label \`${label}\` already exists`
      labels.add(label)
      return null
    })

    const outcomes: string[] = []
    const float = createWindow('float', { url: '/#/float', width: 160 })
    float.once('created', () => outcomes.push('float created'))
    float.once('error', (error) => outcomes.push(`float failed: ${error}`))
    const main = createWindow('main', { url: '/#/' })
    main.once('created', () => outcomes.push('main created'))
    main.once('error', (error) => outcomes.push(`main failed: ${error}`))

    await vi.waitFor(() => expect(outcomes).toHaveLength(2))
    expect(outcomes.sort()).toEqual(['float created', 'main failed: a webview with label `main` already exists'])
    expect(native.calls('plugin:webview|create_webview_window')[0]).toEqual({
      options: { url: '/#/float', width: 160, label: 'float' },
    })

    // A late listener still hears the outcome.
    const late: string[] = []
    float.once('created', () => late.push('late'))
    await vi.waitFor(() => expect(late).toEqual(['late']))
  })
})

describe('plugins', () => {
  it('passes file, dialog, opener, deep-link and path calls through', async () => {
    const { fs, dialog, opener, deepLink, path } = await loadBridge()
    for (const cmd of [
      'plugin:fs|exists',
      'plugin:fs|mkdir',
      'plugin:fs|read_text_file',
      'plugin:fs|write_text_file',
      'plugin:dialog|open',
      'plugin:dialog|ask',
      'plugin:opener|open_url',
      'plugin:deep-link|register',
      'plugin:path|resolve_directory',
    ]) {
      native.answer(cmd, (args) => (cmd === 'plugin:path|resolve_directory' ? `/home/u/${args.directory}` : true))
    }

    await fs.exists('kvt_data')
    await fs.mkdir('kvt_data', { recursive: true })
    await fs.readTextFile('kvt_data/accounts.json')
    await fs.writeTextFile('kvt_data/accounts.json', '[]')
    await dialog.open({ directory: true, title: '选择下载目录' })
    await dialog.ask('确定?', { title: '提示', kind: 'warning' })
    await opener.openUrl('https://127.0.0.1/x')
    await deepLink.register('velmor-58173620')
    expect(await path.downloadDir()).toBe('/home/u/Download')
    expect(await path.appDataDir()).toBe('/home/u/AppData')

    expect(native.calls('plugin:fs|exists')).toEqual([{ path: 'kvt_data', baseDir: 'AppData' }])
    expect(native.calls('plugin:fs|mkdir')).toEqual([{ path: 'kvt_data', baseDir: 'AppData', recursive: true }])
    expect(native.calls('plugin:fs|write_text_file')).toEqual([
      { path: 'kvt_data/accounts.json', contents: '[]', baseDir: 'AppData' },
    ])
    expect(native.calls('plugin:dialog|open')).toEqual([{ directory: true, title: '选择下载目录', multiple: false }])
    expect(native.calls('plugin:dialog|ask')).toEqual([{ message: '确定?', title: '提示', kind: 'warning' }])
    expect(native.calls('plugin:deep-link|register')).toEqual([{ scheme: 'velmor-58173620' }])
  })
})
