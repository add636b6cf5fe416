// Start-up failures end the process with exit code 101 and a line on standard error.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

test('without a display the start is fatal', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-start-'));
  const runtime = path.join(root, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  try {
    const run = spawnSync(process.env.KVT_E2E_BINARY, [], {
      env: { PATH: process.env.PATH, HOME: root, XDG_RUNTIME_DIR: runtime, GDK_BACKEND: 'x11' },
      encoding: 'utf8',
      timeout: 30000,
    });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /^error while running the application: /m);
    assert.equal(run.stdout, '');
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
