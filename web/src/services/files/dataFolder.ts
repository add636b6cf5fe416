// The page's data folder inside the application's data folder, and the keeping of a damaged
// file's text under a sibling name before the file is written anew.
import { ElMessage } from 'element-plus'
import { fs } from '@/native'
import { logger } from '@/services/logger'

export const DATA_FOLDER = 'kvt_data'

/** Creates the data folder with its parents when missing; throws what the native side says. */
export async function createDataFolder(): Promise<void> {
  if (!(await fs.exists(DATA_FOLDER))) await fs.mkdir(DATA_FOLDER, { recursive: true })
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
 * Writes a damaged file's text beside it and tells the user which file holds it; throws when
 * the copy cannot be written, so the caller does not write over the only copy.
 */
export async function keepDamagedText(fileName: string, text: string, what: string): Promise<string> {
  const copy = damagedCopyName(fileName)
  await fs.writeTextFile(`${DATA_FOLDER}/${copy}`, text)
  logger.warn(`${what}已损坏，原内容已另存为:`, copy)
  ElMessage({ type: 'warning', message: `${what}已损坏，原内容已另存为 ${DATA_FOLDER}/${copy}`, duration: 8000, showClose: true })
  return copy
}
