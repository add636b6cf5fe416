// A session on the program with the real page (its test-mode build), which has no test hooks:
// a window's page counts as up once its bridge is installed and the root component rendered,
// its label follows from its route, and commands go straight through the native channel.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { Session, waitFor } = require('./harness');

const PAGE_UP =
  "return window.__KVT_BRIDGE__ && document.querySelector('.kvt-box') ? location.hash : null";

// The page's long lists draw only the rows in view, each row marked with its list position
// (data-row-index). `everyRow(list, read)` scrolls such a list through, a view at a time with two
// frames for each step to be drawn, reads every row once and gives the results in list order;
// the list is scrolled back to where it was. Scripts that use it return its promise.
const EVERY_ROW = `
  const everyRow = async (list, read) => {
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const seen = new Map();
    const was = list.scrollTop;
    list.scrollTop = 0;
    await frames();
    for (;;) {
      for (const row of list.querySelectorAll('[data-row-index]')) seen.set(Number(row.dataset.rowIndex), read(row));
      const before = list.scrollTop;
      list.scrollTop = before + Math.max(1, list.clientHeight);
      if (list.scrollTop === before) break;
      await frames();
    }
    list.scrollTop = was;
    await frames();
    return [...seen.keys()].sort((a, b) => a - b).map((index) => seen.get(index));
  };`;

// What the floating ball shows: its bar, badge, close control, strip, summary, and per account
// group its name, status, bar and tasks as [name, status, size].
const BALL_STATE = `${EVERY_ROW}
  const q = (css) => document.querySelector(css);
  const text = (css) => (q(css) ? q(css).textContent : null);
  return (async () => ({
    label: text('.float-label'),
    badge: text('.float-badge'),
    close: q('.float-close') ? q('.float-close').getAttribute('title') : null,
    strip: q('.float-strip-fill') ? q('.float-strip-fill').style.width : null,
    summary: text('.float-summary'),
    groups: await Promise.all([...document.querySelectorAll('.float-group')].map(async (g) => ({
      nick: g.querySelector('.float-group-nick').textContent,
      status: g.querySelector('.float-group-status-text').textContent,
      bar: g.querySelector('.float-progress-text').textContent,
      tasks: await everyRow(g.querySelector('.float-task-list'), (t) => [
        t.querySelector('.float-task-name').textContent,
        t.querySelector('.float-task-status').textContent,
        t.querySelector('.float-task-size').textContent]),
    }))),
  }))();`;

class PageSession extends Session {
  async waitForPage(label) {
    return waitFor(`the page of "${label}"`, async () => {
      for (const handle of await this.driver.getAllWindowHandles()) {
        await this.driver.switchTo().window(handle);
        const hash = await this.driver.executeScript(PAGE_UP);
        if (hash !== null && (hash === '#/float' ? 'float' : 'main') === label) return handle;
      }
      return null;
    });
  }

  // Waits until the current window's page is up again (after a reload); its route.
  async pageUp() {
    return waitFor('the page', () => this.driver.executeScript(PAGE_UP));
  }

  async call(cmd, args) {
    return this.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1];' +
        'window.webkit.messageHandlers.kvt.postMessage({ cmd: arguments[0], args: arguments[1] || {} })' +
        '.then(done, (e) => done({ thrown: String(e) }));',
      cmd,
      args === undefined ? null : args);
  }

  // How often the pages wrote `text` to their console (the program writes it to stdout).
  consoleCount(text) {
    return this.output.split('\n').filter((line) => line.includes(`CONSOLE LOG ${text}`)).length;
  }

  // Ids of the mapped override-redirect windows of the display: popup menus among them.
  popups() {
    const tree = execFileSync('xwininfo', ['-root', '-children'], { env: this.env, encoding: 'utf8' });
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
    return ids.filter((id) => {
      const info = execFileSync('xwininfo', ['-id', id], { env: this.env, encoding: 'utf8' });
      return info.includes('IsViewable') && info.includes('Override Redirect State: yes');
    });
  }

  // The window manager's view of the one window titled `title`: its states and decorations.
  windowProperties(title) {
    const ids = execFileSync('xdotool', ['search', '--name', `^${title}$`], { env: this.env, encoding: 'utf8' })
      .trim().split('\n');
    if (ids.length !== 1) throw new Error(`${ids.length} windows titled ${title}`);
    const text = execFileSync('xprop', ['-id', ids[0], '_NET_WM_STATE', '_MOTIF_WM_HINTS'],
      { env: this.env, encoding: 'utf8' });
    const states = (text.match(/_NET_WM_STATE\(ATOM\) = (.*)/) || [])[1] || '';
    const motif = (text.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/) || [])[1] || '';
    const [flags, , decorations] = motif.split(', ').map(Number);
    return {
      states: states.split(', ').filter(Boolean).sort(),
      decorated: (flags & 2) === 0 || decorations !== 0,
    };
  }

  // What the one window titled `title` lets the window manager do: the functions it asks for
  // (_MOTIF_WM_HINTS; all of them when it names none) and the actions the manager allows.
  windowFunctions(title) {
    const ids = execFileSync('xdotool', ['search', '--name', `^${title}$`], { env: this.env, encoding: 'utf8' })
      .trim().split('\n');
    if (ids.length !== 1) throw new Error(`${ids.length} windows titled ${title}`);
    const text = execFileSync('xprop', ['-id', ids[0], '_MOTIF_WM_HINTS', '_NET_WM_ALLOWED_ACTIONS'],
      { env: this.env, encoding: 'utf8' });
    const motif = (text.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/) || [])[1] || '';
    const [flags, functions] = motif.split(', ').map(Number);
    const names = { 2: 'resize', 4: 'move', 8: 'minimize', 16: 'maximize', 32: 'close' };
    // Without the functions flag every function is asked for; with bit 1 the listed ones are
    // the ones left out.
    const given = (flags & 1) === 0 ? 1 : functions;
    const asked = Object.entries(names).filter(([bit]) => ((given & bit) !== 0) !== ((given & 1) !== 0));
    const allowed = (text.match(/_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)/) || [])[1] || '';
    return {
      motif: asked.map(([, name]) => name).sort(),
      allowed: allowed.split(', ').filter(Boolean),
    };
  }

  // How the window manager holds the one window titled `title` (WM_STATE): "Normal" or "Iconic".
  windowState(title) {
    const text = execFileSync('xprop', ['-id', this.windowId(title), 'WM_STATE'], { env: this.env, encoding: 'utf8' });
    return (text.match(/window state: (\w+)/) || [])[1];
  }

  // Asks the window manager to minimise the one window titled `title`, as its own action would.
  minimise(title) {
    execFileSync('xdotool', ['windowminimize', this.windowId(title)], { env: this.env });
  }

  windowId(title) {
    const ids = execFileSync('xdotool', ['search', '--name', `^${title}$`], { env: this.env, encoding: 'utf8' })
      .trim().split('\n');
    if (ids.length !== 1) throw new Error(`${ids.length} windows titled ${title}`);
    return ids[0];
  }

  // The web processes serving the program's pages (WebKitWebProcess children of the program).
  webProcesses() {
    const wrapper = this.programPid();
    const children = (pid) => fs.readdirSync(`/proc/${pid}/task`).flatMap((t) =>
      fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
    const program = children(wrapper)[0];
    return children(program).filter((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces');
  }

  // A real pointer click of the X server (not a synthesized page event) at screen coordinates.
  pointer(x, y, button) {
    execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)], { env: this.env });
  }

  key(name) {
    execFileSync('xdotool', ['key', name], { env: this.env });
  }

  // Resolves once one message box is in the document: the one a click answered fades out for a
  // while beside the next, and its buttons come first in the document.
  untilOneMessageBox() {
    return waitFor('one message box', () => this.driver.executeScript(
      "return document.querySelectorAll('.el-message-box').length === 1"));
  }

  // Resolves once the element stands still over two animation frames and nothing covers its
  // middle: a dialog still sliding in moves its buttons away from where a click aims, and a
  // toast (shown for seconds) may lie over a button; either way the click would land elsewhere.
  async untilClickable(element) {
    await this.driver.executeAsyncScript(`
      const [element, done] = arguments;
      let last = '';
      const look = () => {
        const box = element.getBoundingClientRect();
        const now = [box.x, box.y, box.width, box.height].join();
        const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        if (now === last && top && element.contains(top)) return done();
        last = now;
        setTimeout(() => requestAnimationFrame(look), 50);
      };
      requestAnimationFrame(look);`, element);
  }
}

module.exports = { PageSession, BALL_STATE, EVERY_ROW };
