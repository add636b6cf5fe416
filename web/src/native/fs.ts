// File access relative to the application's data folder; the native side allows only the
// page's own files there.
import { invoke } from './core'

const baseDir = 'AppData'

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path, baseDir })
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke('plugin:fs|mkdir', { path, baseDir, recursive: options.recursive ?? false })
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path, baseDir })
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents, baseDir })
}

/** A byte-for-byte copy made by the native side; the page never sees the bytes. */
export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await invoke('plugin:fs|copy_file', { fromPath, toPath, baseDir })
}
