// The program's own URL scheme: registration and the URLs it was started with.
import { invoke } from './core'
import { listen, type UnlistenFn } from './event'

export async function register(scheme: string): Promise<void> {
  await invoke('plugin:deep-link|register', { scheme })
}

/** URLs of the scheme among the program's start arguments, or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current')
}

/** Calls `handler` with the URLs the native side announces at start. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', (event) => handler(event.payload))
}
