// Folders of the user and of the application.
import { invoke, windowInfo } from './core'

function resolveDirectory(directory: 'AppData' | 'Download' | 'Home'): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory })
}

/** The application's data folder (absolute). */
export async function appDataDir(): Promise<string> {
  return windowInfo()?.appDataDir ?? resolveDirectory('AppData')
}

/** The user's Downloads folder (absolute). */
export function downloadDir(): Promise<string> {
  return resolveDirectory('Download')
}

