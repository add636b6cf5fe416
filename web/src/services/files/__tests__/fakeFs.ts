// An in-memory file system behind the fake native side: answers the fs plugin commands on
// paths relative to the application's data folder, with failures that a test can switch on.
import type { FakeNative } from '@/native/__tests__/fakeNative'

export interface FakeFs {
  files: Map<string, string>
  folders: Set<string>
  /** Paths whose read, or whose write, fails with the given text. */
  failRead: Map<string, string>
  failWrite: Map<string, string>
  /** Paths holding bytes that are not UTF-8: the native text read refuses them, a copy keeps them. */
  notText: Set<string>
  json(path: string): unknown
}

export function installFakeFs(native: FakeNative): FakeFs {
  const fake: FakeFs = {
    files: new Map(),
    folders: new Set(),
    failRead: new Map(),
    failWrite: new Map(),
    notText: new Set(),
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
    if (fake.notText.has(path)) throw `failed to read file at path: ${path} with error: the file is not UTF-8 text (byte 0)`
    return text
  })
  native.answer('plugin:fs|write_text_file', (args) => {
    const path = pathOf(args)
    const failure = fake.failWrite.get(path)
    if (failure) throw failure
    fake.files.set(path, String(args.contents))
    fake.notText.delete(path)
    return null
  })
  native.answer('plugin:fs|copy_file', (args) => {
    const from = pathOf({ path: args.fromPath, baseDir: args.baseDir })
    const to = pathOf({ path: args.toPath, baseDir: args.baseDir })
    const failure = fake.failWrite.get(to)
    if (failure) throw failure
    const bytes = fake.files.get(from)
    if (bytes === undefined) throw `failed to open file at path: ${from} with error: No such file or directory`
    fake.files.set(to, bytes)
    if (fake.notText.has(from)) fake.notText.add(to)
    else fake.notText.delete(to)
    return null
  })
  return fake
}
