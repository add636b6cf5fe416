// The page's only channel to the native side: one script-message handler named `kvt` per web
// view, answering every message with a reply object. Nothing is injected into the page, so the
// bridge object the native side calls for events is installed here.

export interface NativeEvent<T = unknown> {
  event: string
  payload: T
}

interface Reply {
  ok: boolean
  value?: unknown
  error?: unknown
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>
}

export interface WindowInfo {
  label: string
  appDataDir: string
}

interface Bridge {
  receive(message: NativeEvent): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kvt?: MessageHandler } }
    __KVT_BRIDGE__?: Bridge
  }
}

const UNAVAILABLE = 'native bridge unavailable'

function handler(): MessageHandler | undefined {
  return window.webkit?.messageHandlers?.kvt
}

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  return String(reason)
}

/**
 * Calls a native command. Resolves to its value; rejects with the command's plain failure
 * text, so callers see exactly what the command wrote.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const kvt = handler()
  if (!kvt) throw UNAVAILABLE
  let reply: Reply
  try {
    reply = (await kvt.postMessage({ cmd, args })) as Reply
  } catch (reason) {
    throw reasonText(reason)
  }
  if (reply === null || typeof reply !== 'object') throw `malformed reply to ${cmd}`
  if (reply.ok === true) return (reply.value ?? null) as T
  throw reasonText(reply.error)
}

type Receiver = (message: NativeEvent) => void

const receivers = new Set<Receiver>()

/** Adds a consumer of every event the native side delivers into this page. */
export function onNativeEvent(receiver: Receiver): () => void {
  receivers.add(receiver)
  return () => receivers.delete(receiver)
}

function receive(message: NativeEvent): void {
  for (const receiver of [...receivers]) {
    try {
      receiver(message)
    } catch (error) {
      console.error('事件处理失败:', message?.event, error)
    }
  }
}

/** Installs the object through which the native side delivers events; idempotent. */
export function installBridge(): void {
  if (!window.__KVT_BRIDGE__) window.__KVT_BRIDGE__ = { receive }
}

let info: WindowInfo | null = null
let readyReply: Promise<WindowInfo> | null = null

/**
 * Tells the native side the page can take events (it holds them until then) and learns this
 * window's label and the application's data folder. Sent once per page.
 */
export function announceReady(): Promise<WindowInfo> {
  if (!readyReply) {
    installBridge()
    const kvt = handler()
    readyReply = kvt
      ? kvt.postMessage({ ready: true }).then((reply) => {
          info = reply as WindowInfo
          return info
        })
      : Promise.reject(UNAVAILABLE)
  }
  return readyReply
}

/** This window's description once the ready message was answered, else null. */
export function windowInfo(): WindowInfo | null {
  return info
}

