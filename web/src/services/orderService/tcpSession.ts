// A named order-service connection: a fixed endpoint and connection key through which a page
// service sends its ready request texts. Sessions that share a key share one record.
import { ORDER_SERVICE_HOST, ORDER_SERVICE_PORT } from '@/settings'
import { connectionManager, type ConnectionRecord, type ManagedResult, type TcpConnectionManager } from './connectionManager'

export interface SessionConfig {
  host: string
  port: number
  connectionKey?: string
}

export interface SendOptions {
  autoClose?: boolean
  forceNewConnection?: boolean
  timeout?: number
}

/** The connection keys of the page's named connections. */
export type ConnectionKey = 'autoOrderTcp' | 'DownTcp' | 'tokenRefreshService' | 'OrderTcp'

export class TcpSession {
  readonly connectionKey: string

  constructor(
    readonly config: SessionConfig,
    private readonly manager: TcpConnectionManager = connectionManager,
  ) {
    this.connectionKey = config.connectionKey || `${config.host}:${config.port}`
  }

  send<T = unknown>(data: unknown, options: SendOptions = {}): Promise<ManagedResult<T>> {
    return this.manager.request<T>({
      host: this.config.host,
      port: this.config.port,
      connectionKey: this.connectionKey,
      data,
      ...options,
    })
  }

  close(): Promise<boolean> {
    return this.manager.closeConnection(this.connectionKey)
  }

  getConnectionInfo(): ConnectionRecord | undefined {
    return this.manager.connections.get(this.connectionKey)
  }
}

/** A named connection to the order service. */
export function orderServiceSession(connectionKey: ConnectionKey): TcpSession {
  return new TcpSession({ host: ORDER_SERVICE_HOST, port: ORDER_SERVICE_PORT, connectionKey })
}
