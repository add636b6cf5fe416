// A session on the program with the real page (its test-mode build), which has no test hooks:
// a window's page counts as up once its bridge is installed and the root component rendered,
// its label follows from its route, and commands go straight through the native channel.
'use strict';

const { execFileSync } = require('node:child_process');
const { Session, waitFor } = require('./harness');

const PAGE_UP =
  "return window.__KVT_BRIDGE__ && document.querySelector('.kvt-box') ? location.hash : null";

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

  // A real pointer click of the X server (not a synthesized page event) at screen coordinates.
  pointer(x, y, button) {
    execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)], { env: this.env });
  }

  key(name) {
    execFileSync('xdotool', ['key', name], { env: this.env });
  }
}

module.exports = { PageSession };
