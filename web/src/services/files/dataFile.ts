// The page's JSON data files in the data folder: the one way to make sure the folder is there,
// to read a file (telling apart what may be written over from what must be kept) and to write
// one whole. Each file's module keeps its own texts and what a read does about a missing file.
import { fs } from '@/native'
import { logger } from '@/services/logger'
import { DATA_FOLDER } from './dataFolder'

/**
 * What a read found: an object to go on with (`parsed` false when the file was absent or blank
 * and `file` is the empty object, so nothing on disk can be lost), a text that is there but
 * unusable (to be kept before the file is written anew), or a file that could not be read at
 * all (never to be written over).
 */
export type FileReading<T> =
  | { kind: 'usable'; file: T; parsed: boolean }
  | { kind: 'damaged'; error: unknown }
  | { kind: 'unreadable'; error: unknown }

/** What a read does when the file is not there: it is created with the empty object. */
export interface CreateOnRead {
  /** Whether a failed existence check counts as no file, or as a file that cannot be read. */
  uncheckedIsMissing: boolean
  /** Logged before the file is created. */
  creating?: string
  /** Logged with the error when the new file cannot be written; the read still gives the empty object. */
  createFailed: string
}

function pathOf(name: string): string {
  return `${DATA_FOLDER}/${name}`
}

/** The native text read's refusal of bytes that are not UTF-8: the file is damaged. */
function isNotTextError(error: unknown): boolean {
  return String(error).includes('is not UTF-8 text')
}

// The file went between the existence check and the read: nothing there to lose.
function isMissingFileError(error: unknown): boolean {
  const text = String(error)
  return text.includes('not found') || text.includes('does not exist')
}

/**
 * Makes sure the data folder exists, creating it with its parents; a failure is logged under
 * `failureText` and otherwise ignored, since the file operation that follows reports its own.
 * `first` runs before, under the same failure text.
 */
export async function ensureDataFolder(failureText: string, first?: () => Promise<void>): Promise<true> {
  try {
    await first?.()
    if (!(await fs.exists(DATA_FOLDER))) await fs.mkdir(DATA_FOLDER, { recursive: true })
  } catch (error) {
    logger.error(failureText, error)
  }
  return true
}

/** Writes the object whole, pretty-printed with two-space indentation; failures are passed on. */
export async function writeDataFile(name: string, file: unknown): Promise<void> {
  await fs.writeTextFile(pathOf(name), JSON.stringify(file, null, 2))
}

/** Reads one data file: exists → create → read → not UTF-8 → blank → parse. Never rejects. */
export async function readDataFile<T>(
  name: string,
  parse: (text: string) => T,
  empty: () => T,
  onMissing: CreateOnRead,
): Promise<FileReading<T>> {
  let exists: boolean
  try {
    exists = await fs.exists(pathOf(name))
  } catch (error) {
    if (!onMissing.uncheckedIsMissing) return { kind: 'unreadable', error }
    exists = false
  }
  if (!exists) {
    if (onMissing.creating) logger.log(onMissing.creating)
    const created = empty()
    try {
      await writeDataFile(name, created)
    } catch (error) {
      logger.error(onMissing.createFailed, error)
    }
    return { kind: 'usable', file: created, parsed: false }
  }
  let text: string
  try {
    text = await fs.readTextFile(pathOf(name))
  } catch (error) {
    if (isNotTextError(error)) return { kind: 'damaged', error }
    if (!isMissingFileError(error)) return { kind: 'unreadable', error }
    text = ''
  }
  if (!text.trim()) return { kind: 'usable', file: empty(), parsed: false }
  try {
    return { kind: 'usable', file: parse(text), parsed: true }
  } catch (error) {
    return { kind: 'damaged', error }
  }
}
