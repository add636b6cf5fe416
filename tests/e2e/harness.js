// Starts a private X display (Xvfb with a window manager), WebKitWebDriver and a WebDriver
// session on the program, each in a scratch home; everything started here is stopped by stop().
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { WebDriver } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');

const BINARY = process.env.KVT_E2E_BINARY;
const SCREEN = process.env.KVT_E2E_SCREEN || '1920x1080';

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Xvfb chooses a free display itself and writes its number to the descriptor it is given.
function startXvfb(screen) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ process: xvfb, display: `:${text.trim()}` });
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

async function waitFor(what, check, limitMs = 30000, stepMs = 100) {
  const end = Date.now() + limitMs;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// The environment of a program run in a scratch home under `root` on `display`: its own home,
// runtime and XDG folders, X11 only, no accessibility bus, no compositing.
function scratchEnv(root, display) {
  const dir = (name, mode = 0o755) => {
    const p = path.join(root, name);
    fs.mkdirSync(p, { recursive: true, mode });
    return p;
  };
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    HOME: dir('home'),
    XDG_RUNTIME_DIR: dir('runtime', 0o700),
    XDG_DATA_HOME: dir('home/.local/share'),
    XDG_CONFIG_HOME: dir('home/.config'),
    XDG_CACHE_HOME: dir('home/.cache'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  };
}

const OPENBOX = { command: ['openbox', '--sm-disable'], env: {} };
// Metacity keeps its settings in memory here: the scratch session has no settings service.
const METACITY = { command: ['metacity', '--replace'], env: { GSETTINGS_BACKEND: 'memory' } };

class Session {
  constructor() {
    this.children = [];
    this.output = '';
  }

  // prepare(session): runs once the scratch home and this.env exist, before the program starts
  // (to lay fixture files into the home). root: the scratch root of an earlier session stopped
  // with keepRoot, to start again with the same home. windowManager: the command line and extra
  // variables of the window manager, Openbox unless given.
  async start({ screen = SCREEN, args = [], prepare, root, windowManager = OPENBOX } = {}) {
    if (!BINARY) throw new Error('KVT_E2E_BINARY is not set');
    this.root = root || fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-e2e-'));
    if (root) fs.rmSync(path.join(root, 'exit-code'), { force: true });
    const x = await startXvfb(screen);
    this.children.push(x.process);
    this.env = scratchEnv(this.root, x.display);
    if (prepare) await prepare(this);
    const [wmCommand, ...wmArgs] = windowManager.command;
    const wm = spawn(wmCommand, wmArgs, { env: { ...this.env, ...windowManager.env }, stdio: 'ignore' });
    this.children.push(wm);

    const port = await freePort();
    this.driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.children.push(this.driverProcess);
    const collect = (chunk) => {
      this.output += chunk.toString();
    };
    this.driverProcess.stdout.on('data', collect);
    this.driverProcess.stderr.on('data', collect);
    const url = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(`${url}/status`)).ok);

    // The driver starts a wrapper that writes the program's exit code when it ends.
    this.exitFile = path.join(this.root, 'exit-code');
    const wrapper = path.join(this.root, 'program');
    fs.writeFileSync(wrapper,
      `#!/bin/sh\n"${BINARY}" "$@"\ncode=$?\necho $code > "${this.exitFile}"\nexit $code\n`,
      { mode: 0o755 });
    const capabilities = {
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
    };
    this.driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await this.driver.manage().setTimeouts({ script: 30000 });
    this.mainHandle = await this.waitForPage('main');
    return this;
  }

  // Switches to the window whose page reports `label` once its bridge is ready; its handle.
  async waitForPage(label) {
    return waitFor(`the page of "${label}"`, async () => {
      for (const handle of await this.driver.getAllWindowHandles()) {
        await this.driver.switchTo().window(handle);
        const info = await this.driver.executeScript(
          'return window.kvtTest && window.kvtTest.state.info');
        if (info && info.label === label) return handle;
      }
      return null;
    });
  }

  // Calls a command from the current window's page; answers the reply object.
  async call(cmd, args) {
    return this.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1];' +
        'window.kvtTest.call(arguments[0], arguments[1] === null ? undefined : arguments[1])' +
        '.then(done, (e) => done({ thrown: String(e) }));',
      cmd,
      args === undefined ? null : args);
  }

  async value(cmd, args) {
    const reply = await this.call(cmd, args);
    if (!reply.ok) throw new Error(`${cmd} failed: ${reply.error}`);
    return reply.value;
  }

  async pageState() {
    return this.driver.executeScript('return window.kvtTest.state');
  }

  // The program's exit code once it has ended, else null.
  exitCode() {
    return fs.existsSync(this.exitFile) ? Number(fs.readFileSync(this.exitFile, 'utf8')) : null;
  }

  // The wrapper the driver started (the driver's only child); it ends with the program.
  programPid() {
    const pid = this.driverProcess.pid;
    const tasks = fs.readdirSync(`/proc/${pid}/task`);
    for (const t of tasks) {
      const children = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim();
      if (children) return Number(children.split(/\s+/)[0]);
    }
    return null;
  }

  // Starts the program a second time in the same environment; resolves with its exit code.
  secondStart(args) {
    return new Promise((resolve, reject) => {
      const child = spawn(BINARY, args, { env: this.env, cwd: this.root, stdio: 'ignore' });
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error('the second start did not end'));
      }, 20000);
      child.on('exit', (code, signal) => {
        clearTimeout(timer);
        resolve(signal ? signal : code);
      });
    });
  }

  // keepRoot: leave the scratch root (and its home) for another session; its owner removes it.
  async stop({ keepRoot = false } = {}) {
    if (this.driver) {
      try {
        await Promise.race([this.driver.quit(), sleep(5000)]);
      } catch {
        // the program may have ended already
      }
    }
    for (const child of this.children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    }
    await sleep(200);
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    if (this.root && !keepRoot) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

module.exports = { Session, waitFor, sleep, freePort, startXvfb, scratchEnv, SCREEN, METACITY };
