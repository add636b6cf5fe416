// The page's data folder inside the application's data folder, and the keeping of a damaged
// file under a sibling name before the file is written anew. The page tells the user which
// file holds the copy through `onDamagedCopyKept`.
import { fs } from '@/native'
import { logger } from '@/services/logger'

export const DATA_FOLDER = 'kvt_data'

export interface DamagedCopy {
  /** What the file is, as the user knows it ("账号文件"). */
  what: string
  /** The copy's path in the application's data folder. */
  path: string
}

const keptListeners = new Set<(copy: DamagedCopy) => void>()

/** Calls `listener` for every damaged file's text kept from now on; returns the function that stops it. */
export function onDamagedCopyKept(listener: (copy: DamagedCopy) => void): () => void {
  keptListeners.add(listener)
  return () => keptListeners.delete(listener)
}

/**
 * "accounts.json" → "accounts.damaged-2026-12-16T11-13-25-123Z.json": what the file was and
 * when it was found damaged (UTC), in a form the native file scope admits beside the file.
 */
export function damagedCopyName(fileName: string, now = new Date()): string {
  const stamp = now.toISOString().replace(/[:.]/g, '-')
  const dot = fileName.lastIndexOf('.')
  return `${fileName.substring(0, dot)}.damaged-${stamp}${fileName.substring(dot)}`
}

/**
 * Copies a damaged file beside it, byte for byte, and reports the copy; throws when the copy
 * cannot be made, so the caller does not write over the only copy.
 */
export async function keepDamagedFile(fileName: string, what: string): Promise<string> {
  const copy = damagedCopyName(fileName)
  await fs.copyFile(`${DATA_FOLDER}/${fileName}`, `${DATA_FOLDER}/${copy}`)
  logger.warn(`${what}已损坏，原内容已另存为:`, copy)
  for (const listener of [...keptListeners]) listener({ what, path: `${DATA_FOLDER}/${copy}` })
  return copy
}
