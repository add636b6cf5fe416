// Every value the page keeps in the web view's local storage, with its type and its read and
// write rule. Local storage is shared by both windows and outlives the program; a value that
// cannot be read counts as absent, and a failing storage never stops the caller.

export const STORAGE_KEYS = {
  currentAccount: 'currentAccount',
  deviceId: 'device_id',
  autoZip: 'autoZipLoacl',
  floatPosition: 'float_ball_window_position',
  tcpConnectionPrefix: 'tcp_connection_',
} as const

function readJson(key: string): unknown {
  const text = localStorage.getItem(key)
  if (text === null) return undefined
  return JSON.parse(text)
}

// ---- "currentAccount": the account whose orders the main window shows -------------------------
import { isObject } from '@/services/valueChecks'

/** The selected account as the accounts page stored it; readers use these four members. */
export interface CurrentAccount {
  nick?: string
  type?: string
  seller_id?: string | number
  access_token?: string
  [member: string]: unknown
}

/** Members a stored selected account never carries: the long-lived secrets and their flags. */
const NOT_IN_CURRENT_ACCOUNT = ['refresh_token', 'token', 'refresh_token_encrypted', 'token_encrypted']

/** The selected account, or null when none is stored or its text is not an object. */
export function readCurrentAccount(): CurrentAccount | null {
  try {
    const value = readJson(STORAGE_KEYS.currentAccount)
    return isObject(value) ? (value as CurrentAccount) : null
  } catch {
    return null
  }
}

export function hasCurrentAccount(): boolean {
  return localStorage.getItem(STORAGE_KEYS.currentAccount) !== null
}

/** Stores an account as the selected one, without its refresh token and authorisation code. */
export function writeCurrentAccount(account: Record<string, unknown>): void {
  const kept = Object.fromEntries(Object.entries(account).filter(([name]) => !NOT_IN_CURRENT_ACCOUNT.includes(name)))
  localStorage.setItem(STORAGE_KEYS.currentAccount, JSON.stringify(kept))
}

// ---- "device_id": binds the token scrambler's key to this installation -----------------------

export const FALLBACK_DEVICE_ID = 'default_device_id'

function newDeviceId(): string {
  const random = Math.random().toString(36).substring(2, 11)
  return `device_${random}_${Date.now().toString(36)}`
}

/** This installation's device id, created on first use and kept for good. */
export function readDeviceId(): string {
  try {
    const stored = localStorage.getItem(STORAGE_KEYS.deviceId)
    if (stored) return stored
    const created = newDeviceId()
    localStorage.setItem(STORAGE_KEYS.deviceId, created)
    return created
  } catch {
    return FALLBACK_DEVICE_ID
  }
}

// ---- "autoZipLoacl": each account's automatic-unzip switch ------------------------------------

export type AutoZipMap = Record<string, boolean | null>

/** The switch map, or null when absent or unreadable. */
export function readAutoZipMap(): AutoZipMap | null {
  try {
    const value = readJson(STORAGE_KEYS.autoZip)
    return isObject(value) ? (value as AutoZipMap) : null
  } catch {
    return null
  }
}

export function writeAutoZipMap(map: AutoZipMap): void {
  localStorage.setItem(STORAGE_KEYS.autoZip, JSON.stringify(map))
}

// ---- "float_ball_window_position": where the floating ball was last dragged to ----------------

export const FLOAT_POSITION_VALIDITY_MS = 720 * 60 * 60 * 1000

export interface SavedFloatPosition {
  x: number
  y: number
  timestamp: number
}

export type FloatPositionReading =
  | { kind: 'valid'; x: number; y: number }
  | { kind: 'absent' }
  | { kind: 'stale' }
  | { kind: 'unreadable'; error: unknown }

/** The saved position when it holds numeric x and y and is younger than 720 hours. */
export function readFloatPosition(now = Date.now()): FloatPositionReading {
  let value: unknown
  try {
    value = readJson(STORAGE_KEYS.floatPosition)
  } catch (error) {
    return { kind: 'unreadable', error }
  }
  if (value === undefined) return { kind: 'absent' }
  if (!isObject(value) || typeof value.x !== 'number' || typeof value.y !== 'number') return { kind: 'absent' }
  const { timestamp } = value
  if (typeof timestamp !== 'number' || now - timestamp >= FLOAT_POSITION_VALIDITY_MS) return { kind: 'stale' }
  return { kind: 'valid', x: Math.round(value.x), y: Math.round(value.y) }
}

export function writeFloatPosition(position: SavedFloatPosition): void {
  localStorage.setItem(STORAGE_KEYS.floatPosition, JSON.stringify(position))
}

export function removeFloatPosition(): void {
  localStorage.removeItem(STORAGE_KEYS.floatPosition)
}

// ---- "tcp_connection_<key>": the order-service connection of one connection key --------------

export interface StoredTcpConnection {
  connectionId: string
  host: string
  port: number
  key: string
  createdAt: number
  lastUsed: number
  usageCount: number
  storedAt?: number
}

export function tcpConnectionStorageKey(connectionKey: string): string {
  return STORAGE_KEYS.tcpConnectionPrefix + connectionKey
}

/** The stored copy of a connection key's record, or null when absent or unreadable. */
export function readTcpConnection(connectionKey: string): StoredTcpConnection | null {
  try {
    const value = readJson(tcpConnectionStorageKey(connectionKey))
    return isObject(value) ? (value as unknown as StoredTcpConnection) : null
  } catch {
    return null
  }
}

/** Writes the record with the time of writing as `storedAt`; throws when storage fails. */
export function writeTcpConnection(connectionKey: string, record: StoredTcpConnection, now = Date.now()): void {
  localStorage.setItem(tcpConnectionStorageKey(connectionKey), JSON.stringify({ ...record, storedAt: now }))
}

export function removeTcpConnection(connectionKey: string): void {
  localStorage.removeItem(tcpConnectionStorageKey(connectionKey))
}

/** The connection keys that have a stored copy. */
export function storedTcpConnectionKeys(): string[] {
  const keys: string[] = []
  for (let index = 0; index < localStorage.length; index++) {
    const name = localStorage.key(index)
    if (name?.startsWith(STORAGE_KEYS.tcpConnectionPrefix)) {
      keys.push(name.substring(STORAGE_KEYS.tcpConnectionPrefix.length))
    }
  }
  return keys
}
