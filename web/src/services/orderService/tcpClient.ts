// One order-service exchange as one call of the native `tcp_request_command`, with the reply
// decoded. Requests and replies carry tokens: no line written here shows either.
import { invoke } from '@/native'
import { logger } from '@/services/logger'
import { errorText } from '@/services/valueChecks'

/** The native `ApiResponse`. */
export interface NativeReply {
  success: boolean
  data?: {
    addr: string
    message: string
    response: string
    response_length: number
    response_type: 'text' | 'binary'
  }
  error_message?: string
  connection_id?: string
}

export interface ClientRequest {
  host: string
  port: number
  /** Text is sent unchanged; any other object (arrays and null too) as its JSON text. */
  data?: unknown
  /** Milliseconds; sent as whole seconds of read time. */
  timeout?: number
  connectionId?: string
  command?: string
  [other: string]: unknown
}

export interface ClientResult<T = unknown> {
  success: boolean
  data?: T
  error: string | null
  rawData: NativeReply | null
  connectionId?: string | null
  bytesReceived: number
}

const DEFAULT_READ_SECONDS = 10

export const MISSING_ENDPOINT = '缺少必要参数：host、port'
export const MISSING_CONNECTION_ID = '缺少connectionId参数'
export const UNDECODABLE_BINARY = '[无法解码的二进制数据]'

function requestText(data: unknown): string | undefined {
  if (typeof data === 'string') return data
  if (typeof data === 'object') return JSON.stringify(data)
  return undefined
}

// Absent members stay absent on the wire rather than arriving as null.
function withoutAbsent(record: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined))
}

function readSeconds(timeout: number | undefined): number {
  return timeout ? Math.ceil(timeout / 1000) : DEFAULT_READ_SECONDS
}

function isStructured(value: unknown): value is object {
  return value !== null && typeof value === 'object'
}

/**
 * The characters of the text, each taken as one byte, decoded as UTF-8 (U+FFFD for invalid
 * sequences); printable ASCII only when that fails.
 */
export function binaryStringToText(binary: string): string {
  try {
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0) & 0xff)
    return new TextDecoder('utf-8', { fatal: false }).decode(bytes)
  } catch {
    try {
      return Array.from(binary, (char) => {
        const code = char.charCodeAt(0)
        return code >= 32 && code <= 126 ? char : '\uFFFD'
      }).join('')
    } catch {
      return UNDECODABLE_BINARY
    }
  }
}

function parseStructured(text: string): object | undefined {
  try {
    const value: unknown = JSON.parse(text)
    return isStructured(value) ? value : undefined
  } catch (error) {
    logger.log('不是json格式', errorText(error))
    return undefined
  }
}

/** The decoded reply of an exchange, or undefined when it holds no JSON object or array. */
function decodeReply(reply: NativeReply): object | undefined {
  const payload = reply.data
  if (!payload?.response) return undefined
  try {
    if (payload.response_type === 'text') return parseStructured(payload.response)
    if (payload.response_type === 'binary') {
      let binary: string
      try {
        binary = atob(payload.response)
      } catch (error) {
        logger.error('[TCP] 解析二进制数据失败:', error)
        return undefined
      }
      return parseStructured(binaryStringToText(binary))
    }
  } catch (error) {
    logger.error('[TCP] 解析响应数据失败:', error)
  }
  return undefined
}

export class TcpClient {
  /** Connection id → "host:port", from every reply that names its pooled connection. */
  readonly connections = new Map<string, string>()

  async request<T = unknown>(request: ClientRequest): Promise<ClientResult<T>> {
    try {
      const { host, port } = request
      if (!host || !port) throw new Error(MISSING_ENDPOINT)
      const reply = await invoke<NativeReply>('tcp_request_command', {
        api: {
          command: request.command || 'tcp_connect',
          data: withoutAbsent({
            host,
            port,
            request_data: requestText(request.data),
            read_timeout: readSeconds(request.timeout),
            connection_id: request.connectionId,
          }),
        },
      })
      if (reply.connection_id) this.connections.set(reply.connection_id, `${host}:${port}`)
      const decoded = decodeReply(reply)
      const result: ClientResult<T> = {
        success: reply.success,
        error: reply.error_message ?? null,
        rawData: reply,
        connectionId: reply.connection_id,
        bytesReceived: reply.data?.response_length ?? 0,
      }
      if (decoded && 'data' in decoded) result.data = (decoded as { data: T }).data
      return result
    } catch (error) {
      logger.error('[TCP] 请求异常:', error)
      return {
        success: false,
        // A native failure text is not the exchange's own: the fixed text stands for it.
        error: errorText(error instanceof Error ? error : undefined, 'TCP请求失败'),
        rawData: null,
        connectionId: null,
        bytesReceived: 0,
      }
    }
  }

  connect<T = unknown>(request: ClientRequest): Promise<ClientResult<T>> {
    return this.request<T>({ ...request, command: 'tcp_connect' })
  }

  /** Rejects without a connection id; otherwise resolves like `request`. */
  async send<T = unknown>(request: ClientRequest): Promise<ClientResult<T>> {
    if (!request.connectionId) throw new Error(MISSING_CONNECTION_ID)
    return this.request<T>({ ...request, command: 'tcp_send' })
  }

  async close(connectionId: string): Promise<{ success: boolean; error?: string }> {
    logger.log('[TCP] 关闭连接: ', connectionId)
    try {
      await invoke('tcp_close_connection', { connectionId })
      this.connections.delete(connectionId)
      return { success: true }
    } catch (error) {
      const text = errorText(error)
      logger.error(`[TCP] 关闭连接失败 ${connectionId}:`, text)
      return { success: false, error: text }
    }
  }

  async getActiveConnections(): Promise<unknown[]> {
    try {
      return await invoke<unknown[]>('tcp_get_active_connections')
    } catch (error) {
      logger.error('[TCP] 获取活跃连接失败:', error)
      return []
    }
  }

  async closeAll(): Promise<void> {
    for (const id of [...this.connections.keys()]) await this.close(id)
  }

  getStats(): { totalConnections: number; connections: { id: string; addr: string }[] } {
    return {
      totalConnections: this.connections.size,
      connections: [...this.connections].map(([id, addr]) => ({ id, addr })),
    }
  }
}

/** The page's one client. */
export const tcpClient = new TcpClient()

export const connect = (request: ClientRequest) => tcpClient.connect(request)
export const send = (request: ClientRequest) => tcpClient.send(request)
export const close = (connectionId: string) => tcpClient.close(connectionId)
