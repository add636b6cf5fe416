// Starts the stand-in order service and web service (tests/support/stand_in/) for a test, reads
// their request logs, sets the order service's knobs and stops both. The servers also end by
// themselves when this process goes away (their standard input closes).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const SCRIPTS = path.join(__dirname, '..', 'support', 'stand_in');
const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const READY_LIMIT_MS = 60000; // Python starts slowly on a loaded machine
const WEB_ROLES = ['api', 'image', 'full_image', 'export', 'help', 'auth', 'callback'];

// Resolves with {process, addresses: role → port} at the ready line; rejects with the server's
// own message ("127.0.0.1:9000 is in use: …") when it ends first.
function startServer(script, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(PYTHON, ['-B', path.join(SCRIPTS, script), '--stdin', ...args], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${script} did not become ready within ${READY_LIMIT_MS} ms: ${err.trim()}`));
    }, READY_LIMIT_MS);
    child.stderr.on('data', (chunk) => {
      err += chunk;
    });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').find((l) => l.startsWith('ready '));
      if (!line) return;
      clearTimeout(timer);
      const addresses = {};
      for (const part of line.trim().split(' ').slice(2)) {
        const [role, address] = part.split('=');
        addresses[role] = Number(address.slice(address.lastIndexOf(':') + 1));
      }
      resolve({ process: child, addresses });
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${script} ended (${code}) before it was ready: ${err.trim()}`));
    });
  });
}

function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line)
    .map((line) => JSON.parse(line));
}

class StandIn {
  // orderPort: 9000 (the test build's) or 0 for a free one; webPorts: 'env' (the ports of
  // web/.env.test, which the test build uses) or 'free'. knobs: {COMMAND: {refuse, answer, delay_ms, jitter_ms,
  // close, silent, times}} set from the start; copies: {tid: n} adds n copies of a trade.
  // fixture: another fixture file for both servers (benchmarks bring their own trades).
  // slowArchives: {pieces, gapMs}: the web service sends each archive in that many parts with
  // that pause between them, so that downloads are seen running. archives: 'whole' (the default),
  // 'refuse' (each archive request is answered by a reset) or 'corrupt' (half of each archive).
  // The test build's ports are fixed, and ctest's lock covers only one suite: when another
  // program's tests hold a port, starting is tried again for up to portWaitMs.
  async start(options = {}) {
    const until = Date.now() + (options.portWaitMs ?? 240000);
    for (;;) {
      try {
        return await this.startOnce(options);
      } catch (error) {
        if (!/in use/.test(error.message) || Date.now() > until) throw error;
        await new Promise((resolve) => setTimeout(resolve, 3000));
      }
    }
  }

  async startOnce({ orderPort = 9000, webPorts = 'env', knobs = {}, copies = {}, fixture, slowArchives, archives } = {}) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-stand-in-'));
    this.orderLogFile = path.join(this.folder, 'order_service.jsonl');
    this.webLogFile = path.join(this.folder, 'web_service.jsonl');
    const exports = path.join(this.folder, 'exports');
    const sharedArgs = Object.entries(copies).map(([tid, n]) => `--copies=${tid}=${n}`);
    if (fixture) sharedArgs.push(`--fixture=${fixture}`);
    const webArgs = ['--log', this.webLogFile, '--export-dir', exports, ...sharedArgs];
    if (webPorts === 'free') webArgs.push(...WEB_ROLES.map((role) => `--port=${role}=0`));
    if (slowArchives) webArgs.push(`--slow-archives=${slowArchives.pieces}:${slowArchives.gapMs}`);
    if (archives) webArgs.push(`--archives=${archives}`);
    const web = await startServer('web_service.py', webArgs);
    this.web = web.process;
    this.webPorts = web.addresses;
    try {
      const order = await startServer('order_service.py', [
        '--port', String(orderPort),
        '--log', this.orderLogFile,
        '--export-dir', exports,
        '--image-host', `http://127.0.0.1:${this.webPorts.image}`,
        ...sharedArgs,
      ]);
      this.order = order.process;
      this.orderPort = order.addresses.order;
    } catch (e) {
      await this.stop();
      throw e;
    }
    if (Object.keys(knobs).length) await this.setKnobs(knobs);
    return this;
  }

  webBase(role) {
    return `http://127.0.0.1:${this.webPorts[role]}`;
  }

  // Every record of the order service's log: {time, connection, request} for each request,
  // {time, connection, event: 'opened' | 'closed'} for connections, {…, unreadable} for non-JSON.
  orderLog() {
    return readJsonLines(this.orderLogFile);
  }

  // The parsed requests in the order received, each with its connection number and time.
  orderRequests() {
    return this.orderLog().filter((r) => r.request);
  }

  // {time, role, method, path, range, status} per HTTP request.
  webRequests() {
    return readJsonLines(this.webLogFile);
  }

  // Switches how the web service answers archive requests from now on (see start's `archives`).
  async setArchives(mode) {
    const reply = await fetch(`${this.webBase('image')}/stand_in/archives?mode=${encodeURIComponent(mode)}`);
    if (!reply.ok) throw new Error(await reply.text());
  }

  setKnobs(knobs) {
    return this.control({ stand_in: 'knobs', set: knobs });
  }

  clearKnobs() {
    return this.control({ stand_in: 'clear_knobs' });
  }

  // Back to the fixture as loaded (marks, memos, tokens and knobs undone); the logs stay.
  reset() {
    return this.control({ stand_in: 'reset' });
  }

  async trade(tid) {
    return (await this.control({ stand_in: 'trade', tid })).trade;
  }

  control(request) {
    return new Promise((resolve, reject) => {
      const socket = net.createConnection({ host: '127.0.0.1', port: this.orderPort });
      let text = '';
      socket.setTimeout(30000, () => socket.destroy(new Error('stand-in control timed out')));
      socket.on('connect', () => socket.write(`${JSON.stringify(request)}\n`));
      socket.on('data', (chunk) => {
        text += chunk;
        if (!text.includes('\n')) return;
        socket.end();
        const reply = JSON.parse(text.slice(0, text.indexOf('\n')));
        if (reply.ok) resolve(reply);
        else reject(new Error(reply.error));
      });
      socket.on('error', reject);
    });
  }

  async stop() {
    for (const child of [this.order, this.web]) {
      if (!child || child.exitCode !== null || child.signalCode !== null) continue;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await ended;
      clearTimeout(timer);
    }
    this.order = this.web = null;
    if (this.folder && !process.env.KVT_KEEP_STAND_IN_LOGS) fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { StandIn };
