// Events between the native side and the pages. Listening is bookkeeping inside this page:
// the native side delivers every event to every window and each page picks by name.
import { invoke, installBridge, onNativeEvent, type NativeEvent } from './core'

export type EventCallback<T> = (event: NativeEvent<T>) => void
export type UnlistenFn = () => void

const listeners = new Map<string, Set<EventCallback<unknown>>>()

installBridge()
onNativeEvent((message) => {
  const callbacks = listeners.get(message.event)
  if (!callbacks) return
  for (const callback of [...callbacks]) {
    try {
      callback(message)
    } catch (error) {
      console.error('事件处理失败:', message.event, error)
    }
  }
})

function remove(event: string, callback: EventCallback<unknown>): void {
  const callbacks = listeners.get(event)
  if (!callbacks) return
  callbacks.delete(callback)
  if (callbacks.size === 0) listeners.delete(event)
}

/** Calls `callback` for every event of that name reaching this page until unlistened. */
export async function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const stored = callback as EventCallback<unknown>
  let callbacks = listeners.get(event)
  if (!callbacks) {
    callbacks = new Set()
    listeners.set(event, callbacks)
  }
  callbacks.add(stored)
  return () => remove(event, stored)
}

/** Like `listen`, for the next event of that name only. */
export async function once<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (message) => {
    unlisten()
    callback(message)
  })
  return unlisten
}

/** Sends an event to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}

/** Sends an event to the window with that label only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
