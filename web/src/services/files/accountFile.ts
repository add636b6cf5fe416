// accounts.json: every authorised shop account under its account key, tokens scrambled. The
// only code that reads or writes the file (the account store is its one writer); its operations
// run one at a time in call order.
import { fs, path } from '@/native'
import { accountKey } from '@/services/accountKey'
import { logger } from '@/services/logger'
import { TokenScrambler } from '@/services/tokenScrambler'
import { DATA_FOLDER, keepDamagedFile } from './dataFolder'
import { ensureDataFolder, readDataFile, writeDataFile, type CreateOnRead, type FileReading } from './dataFile'
import { SerialQueue } from './serialQueue'
import { isObject } from '@/services/valueChecks'

export const ACCOUNTS_FILE_NAME = 'accounts.json'
export const ACCOUNTS_FILE = `${DATA_FOLDER}/${ACCOUNTS_FILE_NAME}`

/** One shop account; token members are plain in memory and scrambled on file. */
export interface AccountRecord {
  nick: string
  token?: string
  type?: string
  seller_id?: string | number
  expires_in?: number | string
  app_key?: string
  access_token?: string
  refresh_token?: string
  token_type?: string
  lastLoginTime?: number
  startTime?: number
  access_token_encrypted?: boolean
  refresh_token_encrypted?: boolean
  token_encrypted?: boolean
  [member: string]: unknown
}

export interface AccountsFile {
  currentAccount: Record<string, AccountRecord>
  [member: string]: unknown
}

export type AccountList = Record<string, AccountRecord>

const SCRAMBLED_MEMBERS = ['access_token', 'refresh_token', 'token'] as const

// A failed existence check is not taken for a missing file: a save must not write over accounts.
const CREATE_ON_READ: CreateOnRead = {
  uncheckedIsMissing: false,
  creating: '账号文件不存在，创建新文件',
  createFailed: '读取账号数据失败:',
}

const queue = new SerialQueue()

function emptyFile(): AccountsFile {
  return { currentAccount: {} }
}

/** The file's object; throws for a text that is no accounts file. */
function parseFile(text: string): AccountsFile {
  const parsed: unknown = JSON.parse(text)
  if (!isObject(parsed)) throw new Error('账号文件不是JSON对象')
  if (parsed.currentAccount !== undefined && !isObject(parsed.currentAccount)) {
    throw new Error('currentAccount 不是JSON对象')
  }
  return parsed as AccountsFile
}

/** The stored accounts by key; keys without a nick before their "_" and empty records are skipped. */
function storedAccounts(file: AccountsFile): [string, AccountRecord][] {
  return Object.entries(file.currentAccount ?? {}).filter(([key, record]) => key.split('_')[0] && record)
}

function prepareFolder(): Promise<true> {
  return ensureDataFolder('初始化数据目录失败:', async () => logger.log('AppData 目录路径:', await path.appDataDir()))
}

async function readFile(): Promise<FileReading<AccountsFile>> {
  await prepareFolder()
  return readDataFile(ACCOUNTS_FILE_NAME, parseFile, emptyFile, CREATE_ON_READ)
}

async function readForReading(): Promise<AccountsFile> {
  const reading = await readFile()
  if (reading.kind === 'usable') return reading.file
  logger.error('读取账号数据失败:', reading.error)
  return emptyFile()
}

// The file a writing operation starts from; a damaged file is kept beside it first.
async function readForWriting(): Promise<AccountsFile> {
  const reading = await readFile()
  if (reading.kind === 'usable') return reading.file
  if (reading.kind === 'unreadable') {
    throw new Error(`账号文件无法读取，未写入: ${String(reading.error)}`)
  }
  logger.error('读取账号数据失败:', reading.error)
  await keepDamagedFile(ACCOUNTS_FILE_NAME, '账号文件')
  return emptyFile()
}

/** A copy with the three token members scrambled and flagged; empty ones stay as they are. */
export function scrambleTokens(record: AccountRecord): AccountRecord {
  const copy: AccountRecord = { ...record }
  for (const member of SCRAMBLED_MEMBERS) {
    const value = copy[member]
    if (typeof value === 'string' && value) {
      copy[member] = TokenScrambler.encrypt(value)
      copy[`${member}_encrypted`] = true
    } else {
      delete copy[`${member}_encrypted`]
    }
  }
  return copy
}

/** A copy with the three token members descrambled and their flags removed. */
export function unscrambleTokens(record: AccountRecord): AccountRecord {
  const copy: AccountRecord = { ...record }
  for (const member of SCRAMBLED_MEMBERS) {
    const value = copy[member]
    if (typeof value === 'string' && value) copy[member] = TokenScrambler.decrypt(value)
    delete copy[`${member}_encrypted`]
  }
  return copy
}

/** The file's object as stored (tokens scrambled); never rejects. */
export function readAccountsFile(): Promise<AccountsFile> {
  return queue.run(readForReading)
}

/**
 * Every stored entry by key, as the file has it, with the tokens of each record descrambled:
 * for the automatic downloads, which judge each entry themselves. Never rejects.
 */
export async function readAccounts(): Promise<AccountList> {
  const { currentAccount = {} } = await readAccountsFile()
  return Object.fromEntries(
    Object.entries(currentAccount).map(([key, record]) => [key, isObject(record) ? unscrambleTokens(record) : record]),
  )
}

/** Every account with its tokens descrambled, by account key; never rejects. */
export async function loadAccountList(): Promise<AccountList> {
  try {
    const file = await readAccountsFile()
    const list: AccountList = {}
    for (const [key, record] of storedAccounts(file)) {
      try {
        // The flags stay on the store's records; missing tokens read as "".
        const plain = unscrambleTokens(record)
        list[key] = {
          ...record,
          access_token: plain.access_token || '',
          refresh_token: plain.refresh_token || '',
          token_type: record.token_type || 'Bearer',
          token: plain.token || '',
        }
      } catch (error) {
        logger.error('解析账号数据失败:', error, key)
      }
    }
    return list
  } catch (error) {
    logger.error('格式化账号数据失败:', error)
    return {}
  }
}

/**
 * The keys of the stored accounts, read without writing anything (no folder made, no file
 * created, a damaged file left alone): for the floating ball's window, which must never write
 * over a save of the main window. Rejects when the file cannot be read or parsed.
 */
export function readAccountKeys(): Promise<string[]> {
  return queue.run(async () => {
    if (!(await fs.exists(ACCOUNTS_FILE))) return []
    const text = await fs.readTextFile(ACCOUNTS_FILE)
    return text.trim() ? storedAccounts(parseFile(text)).map(([key]) => key) : []
  })
}

/** Saves one account under its key, tokens scrambled, stamped with the time of saving. */
export function saveAccount(nick: string, record: AccountRecord): Promise<true> {
  return queue.run(async (): Promise<true> => {
    try {
      await prepareFolder()
      const file = await readForWriting()
      if (!isObject(file.currentAccount)) file.currentAccount = {}
      const key = accountKey(nick, record.type)
      file.currentAccount[key] = { ...scrambleTokens(record), lastLoginTime: Date.now() }
      await writeDataFile(ACCOUNTS_FILE_NAME, file)
      logger.log('账号数据保存成功（已加密）:', key)
      return true
    } catch (error) {
      logger.error('保存账号数据失败:', error)
      throw error
    }
  })
}

/** Removes one account; the file is written only when the key was there. */
export function deleteAccountEntry(key: string): Promise<true> {
  return queue.run(async (): Promise<true> => {
    try {
      await prepareFolder()
      const file = await readForReading()
      if (!isObject(file.currentAccount)) return true
      if (key && key in file.currentAccount) {
        delete file.currentAccount[key]
        logger.log('删除账号:', key)
        await writeDataFile(ACCOUNTS_FILE_NAME, file)
      }
      return true
    } catch (error) {
      logger.error('删除账号数据失败:', error)
      throw error
    }
  })
}
