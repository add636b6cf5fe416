// Hands addresses and files to the system's default handlers.
import { invoke } from './core'

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url })
}

export async function revealItemInDir(path: string): Promise<void> {
  await invoke('plugin:opener|reveal_item_in_dir', { path })
}
