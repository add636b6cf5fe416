// The page's bridge to the native side, wire format in docs/native-bridge.md.
export { invoke, installBridge, announceReady, windowInfo, type WindowInfo, type NativeEvent } from './core'
export { listen, once, emit, emitTo, type UnlistenFn, type EventCallback } from './event'
export {
  WindowHandle,
  PhysicalSize,
  PhysicalPosition,
  getCurrentWindow,
  windowByLabel,
  getAllWindows,
  createWindow,
  availableMonitors,
  primaryMonitor,
  type WindowOptions,
  type Monitor,
} from './window'
export * as fs from './fs'
export * as dialog from './dialog'
export * as opener from './opener'
export * as deepLink from './deepLink'
export * as path from './path'
