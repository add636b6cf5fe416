// Starts the file-manager stand-in (file_manager/, built as KVT_E2E_FILE_MANAGER) on a session
// bus of its own and reads what the program asked it to show. A program started with
// DBUS_SESSION_BUS_ADDRESS = address reaches it; it ends when stop() or this process ends.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fileURLToPath } = require('node:url');

const READY_LIMIT_MS = 30000;

class FileManager {
  async start() {
    const binary = process.env.KVT_E2E_FILE_MANAGER;
    if (!binary) throw new Error('KVT_E2E_FILE_MANAGER is not set');
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-fm-'));
    this.child = spawn(binary, [this.folder], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    this.child.stderr.on('data', (chunk) => {
      err += chunk;
    });
    this.address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the file manager did not start: ${err.trim()}`)), READY_LIMIT_MS);
      this.child.stdout.on('data', (chunk) => {
        out += chunk;
        const ready = out.match(/^ready file_manager bus=(\S+)$/m);
        if (!ready) return;
        clearTimeout(timer);
        resolve(ready[1]);
      });
      this.child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the file manager ended (${code}): ${err.trim()}`));
      });
    });
    return this;
  }

  // Each call received, in order: {method, paths} (the file URIs it was given, as paths).
  calls() {
    const text = fs.readFileSync(path.join(this.folder, 'calls'), 'utf8');
    return text.split('\n').filter(Boolean).map((line) => {
      const [method, ...uris] = line.split(' ');
      return { method, paths: uris.map((uri) => fileURLToPath(uri)) };
    });
  }

  async stop() {
    const child = this.child;
    if (child && child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await ended;
      clearTimeout(timer);
    }
    if (this.folder) fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { FileManager };
