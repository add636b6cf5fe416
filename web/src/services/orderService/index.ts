// The page's client of the order service: client → connection manager → named sessions, and
// the protocol texts of its commands.
export { TcpClient, tcpClient, connect, send, close, binaryStringToText } from './tcpClient'
export type { ClientRequest, ClientResult, NativeReply } from './tcpClient'
export { TcpConnectionManager, connectionManager } from './connectionManager'
export type { ConnectionRecord, ManagedResult } from './connectionManager'
export { TcpSession, orderServiceSession } from './tcpSession'
export type { ConnectionKey, SessionConfig, SendOptions } from './tcpSession'
export * from './protocol'
