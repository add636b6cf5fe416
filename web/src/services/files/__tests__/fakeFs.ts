// An in-memory file system behind the fake native side: answers the four fs plugin commands
// on paths relative to the application's data folder, with failures that a test can switch on.
import type { FakeNative } from '@/native/__tests__/fakeNative'

export interface FakeFs {
  files: Map<string, string>
  folders: Set<string>
  /** Paths whose read, or whose write, fails with the given text. */
  failRead: Map<string, string>
  failWrite: Map<string, string>
  json(path: string): unknown
}

export function installFakeFs(native: FakeNative): FakeFs {
  const fake: FakeFs = {
    files: new Map(),
    folders: new Set(),
    failRead: new Map(),
    failWrite: new Map(),
    json: (path) => JSON.parse(fake.files.get(path) ?? 'null'),
  }
  const pathOf = (args: Record<string, unknown>) => {
    if (args.baseDir !== 'AppData') throw `unexpected base directory ${String(args.baseDir)}`
    return String(args.path)
  }
  native.answer('plugin:fs|exists', (args) => {
    const path = pathOf(args)
    return fake.files.has(path) || fake.folders.has(path)
  })
  native.answer('plugin:fs|mkdir', (args) => {
    fake.folders.add(pathOf(args))
    return null
  })
  native.answer('plugin:fs|read_text_file', (args) => {
    const path = pathOf(args)
    const failure = fake.failRead.get(path)
    if (failure) throw failure
    const text = fake.files.get(path)
    if (text === undefined) throw `failed to open file at path: ${path} with error: No such file or directory`
    return text
  })
  native.answer('plugin:fs|write_text_file', (args) => {
    const path = pathOf(args)
    const failure = fake.failWrite.get(path)
    if (failure) throw failure
    fake.files.set(path, String(args.contents))
    return null
  })
  return fake
}
