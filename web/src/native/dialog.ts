// The native side's own dialogs.
import { invoke } from './core'

export type DialogKind = 'info' | 'warning' | 'error'

export interface OpenOptions {
  directory?: boolean
  title?: string
  defaultPath?: string
}

export interface AskOptions {
  title?: string
  kind?: DialogKind
  okLabel?: string
  cancelLabel?: string
}

/** Lets the user pick one file or folder; null when the dialog was cancelled. */
export function open(options: OpenOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { ...options, multiple: false })
}

export function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', { message, ...options })
}

export function confirm(message: string, options: AskOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', { message, ...options })
}

export async function message(text: string, options: { title?: string; kind?: DialogKind } = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options })
}
