// One connection record per connection key, in memory and as a local-storage copy that
// outlives the page. The record's id decides whether a connect exchange must come first; the
// native bridge itself picks the pooled connection by address.
import { logger } from '@/services/logger'
import {
  readTcpConnection,
  removeTcpConnection,
  storedTcpConnectionKeys,
  tcpConnectionStorageKey,
  type StoredTcpConnection,
  writeTcpConnection,
} from '@/services/localStore'
import { tcpClient, type ClientResult, type TcpClient } from './tcpClient'

export type ConnectionRecord = StoredTcpConnection

export interface ConnectionInfo {
  id: string
  key: string
  host: string
  port: number
  usageCount: number
}

export type ManagedResult<T = unknown> = ClientResult<T> & { connectionInfo: ConnectionInfo }

export interface ConnectionTarget {
  host: string
  port: number
  connectionKey?: string
  timeout?: number
}

export interface ManagedRequest extends ConnectionTarget {
  data?: unknown
  autoClose?: boolean
  forceNewConnection?: boolean
}

const DEFAULT_MAX_AGE_MS = 1_800_000
const PING_TIMEOUT_MS = 3_000

function keyOf(target: ConnectionTarget): string {
  return target.connectionKey || `${target.host}:${target.port}`
}

export class TcpConnectionManager {
  readonly connections = new Map<string, ConnectionRecord>()
  readonly defaultTimeout = 10_000
  /** The record being made for a key: every request that needs it waits for this one. */
  private readonly pending = new Map<string, Promise<ConnectionRecord>>()

  constructor(private readonly client: TcpClient = tcpClient) {}

  getConnection(target: ConnectionTarget & { forceNew?: boolean }): Promise<ConnectionRecord> {
    const key = keyOf(target)
    const known = target.forceNew ? undefined : this.connections.get(key)
    if (known) return Promise.resolve(known)
    const inFlight = this.pending.get(key)
    if (inFlight) return inFlight
    const made = this.makeConnection(key, target).finally(() => this.pending.delete(key))
    this.pending.set(key, made)
    return made
  }

  private async makeConnection(key: string, target: ConnectionTarget & { forceNew?: boolean }): Promise<ConnectionRecord> {
    if (!target.forceNew) {
      const stored = this.getStoredConnection(key)
      if (stored && (await this.validateConnection(stored))) {
        this.connections.set(key, stored)
        logger.log(`[TCP] 使用存储的连接: ${key} (${stored.connectionId})`)
        return stored
      }
    }
    logger.log('[TCP] 创建新连接: ', key)
    const result = await this.client.connect({
      host: target.host,
      port: target.port,
      data: { action: 'connect', timestamp: Date.now() },
      timeout: target.timeout || this.defaultTimeout,
      keepAlive: true,
    })
    if (!result.success) throw new Error(`连接失败: ${result.error}`)
    const now = Date.now()
    const record: ConnectionRecord = {
      connectionId: result.connectionId ?? '',
      host: target.host,
      port: target.port,
      key,
      createdAt: now,
      lastUsed: now,
      usageCount: 0,
    }
    this.connections.set(key, record)
    this.storeConnection(key, record)
    return record
  }

  async request<T = unknown>(request: ManagedRequest): Promise<ManagedResult<T>> {
    const key = keyOf(request)
    let record: ConnectionRecord | undefined
    try {
      record = await this.getConnection({ ...request, forceNew: request.forceNewConnection ?? false })
      record.lastUsed = Date.now()
      record.usageCount += 1
      const sent = await this.client.send<T>({
        host: record.host,
        port: record.port,
        connectionId: record.connectionId,
        data: request.data,
        timeout: request.timeout || this.defaultTimeout,
      })
      const result: ManagedResult<T> = {
        ...sent,
        connectionInfo: {
          id: record.connectionId,
          key,
          host: record.host,
          port: record.port,
          usageCount: record.usageCount,
        },
      }
      if (request.autoClose && sent.success) await this.closeConnection(key)
      return result
    } catch (error) {
      logger.error('[TCP] 请求失败:', error)
      if (record) this.cleanupConnection(key)
      throw error
    }
  }

  async validateConnection(record: ConnectionRecord): Promise<boolean> {
    try {
      const result = await this.client.send({
        host: record.host,
        port: record.port,
        connectionId: record.connectionId,
        data: { action: 'ping', timestamp: Date.now() },
        timeout: PING_TIMEOUT_MS,
      })
      return result.success
    } catch {
      return false
    }
  }

  async closeConnection(key: string): Promise<boolean> {
    const record = this.connections.get(key)
    if (!record) return true
    try {
      logger.log(`[TCP] 关闭连接: ${key} (${record.connectionId})`)
      await this.client.close(record.connectionId)
      this.connections.delete(key)
      this.removeStoredConnection(key)
      return true
    } catch (error) {
      logger.error(`[TCP] 关闭连接失败 ${key}:`, error)
      return false
    }
  }

  async closeAll(): Promise<void> {
    for (const key of [...this.connections.keys()]) await this.closeConnection(key)
  }

  async cleanupExpiredConnections(maxAge = DEFAULT_MAX_AGE_MS): Promise<number> {
    const now = Date.now()
    let closed = 0
    for (const [key, record] of [...this.connections]) {
      if (now - record.lastUsed > maxAge && (await this.closeConnection(key))) closed += 1
    }
    this.cleanupStoredConnections(maxAge)
    return closed
  }

  cleanupStoredConnections(maxAge = DEFAULT_MAX_AGE_MS): number {
    try {
      const now = Date.now()
      let removed = 0
      for (const key of storedTcpConnectionKeys()) {
        const stored = readTcpConnection(key)
        const when = stored?.storedAt ?? stored?.lastUsed
        if (!stored || typeof when !== 'number' || now - when > maxAge) {
          removeTcpConnection(key)
          removed += 1
        }
      }
      return removed
    } catch (error) {
      logger.error('[TCP] 清理存储的连接失败:', error)
      return 0
    }
  }

  getStats() {
    const now = Date.now()
    return {
      totalConnections: this.connections.size,
      connections: [...this.connections].map(([key, record]) => ({
        key,
        connectionId: `${record.connectionId.substring(0, 8)}...`,
        host: record.host,
        port: record.port,
        age: `${Math.round((now - record.createdAt) / 1000)}s`,
        lastUsed: `${Math.floor((now - record.lastUsed) / 1000)}s ago`,
        usageCount: record.usageCount,
      })),
    }
  }

  getStorageKey(key: string): string {
    return tcpConnectionStorageKey(key)
  }

  storeConnection(key: string, record: ConnectionRecord): void {
    try {
      writeTcpConnection(key, record)
    } catch (error) {
      logger.error('[TCP] 存储连接到localStorage失败:', error)
    }
  }

  getStoredConnection(key: string): ConnectionRecord | null {
    return readTcpConnection(key)
  }

  removeStoredConnection(key: string): void {
    try {
      removeTcpConnection(key)
    } catch (error) {
      logger.error('[TCP] 从localStorage移除连接失败:', error)
    }
  }

  /** Forgets a key's record in memory and in local storage without a native call. */
  cleanupConnection(key: string): void {
    this.connections.delete(key)
    this.removeStoredConnection(key)
  }
}

/** The page's one manager. */
export const connectionManager = new TcpConnectionManager()
