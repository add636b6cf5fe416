// The real page (its test-mode build) in the program: embedded files, both windows, routes, the
// right-click swallow, reloads and the side bar of the main layout.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession } = require('./page_harness');

const DIST = process.env.KVT_PAGE_DIST;
let s;
before(async () => {
  s = await new PageSession().start();
  s.floatHandle = await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
});
after(async () => {
  if (s) await s.stop();
});

function builtFiles(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? builtFiles(path.join(dir, entry.name), `${prefix}/${entry.name}`)
      : [`${prefix}/${entry.name}`]);
}

const hash = () => s.driver.executeScript('return location.hash');

test('the page is the test-mode build, served from the embedded files only', async () => {
  const page = await s.driver.executeScript(`return {
    href: location.href,
    title: document.title,
    base: window.VUE_APP_BASE_API,
    script: document.querySelector('script[type=module]').src,
    resources: [...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href),
    boxWidth: getComputedStyle(document.querySelector('.kvt-box')).width,
    innerWidth: window.innerWidth,
    notifications: Notification.permission,
  }`);
  assert.equal(page.href, 'app://localhost/index.html#/');
  assert.equal(page.title, '云织匣');
  assert.equal(page.base, 'http://127.0.0.1:18080');
  assert.match(page.script, /^app:\/\/localhost\/assets\/index-[\w-]+\.js$/);
  assert.ok(page.resources.length > 0);
  for (const name of page.resources) assert.ok(name.startsWith('app://localhost/'), name);
  assert.equal(page.boxWidth, `${page.innerWidth}px`);
  // Nothing asked for notifications yet (the side bar does).
  assert.equal(page.notifications, 'default');

  // Every built file is served exactly as the build wrote it.
  const files = builtFiles(DIST);
  assert.ok(files.includes('/index.html'), files.join());
  const served = await s.driver.executeAsyncScript(`
    const [files, done] = arguments;
    (async () => {
      const out = {};
      for (const f of files) {
        const bytes = await (await fetch(f)).arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        out[f] = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
      }
      return out;
    })().then(done, (e) => done(String(e)));`, files);
  for (const f of files) {
    const expected = crypto.createHash('sha256').update(fs.readFileSync(path.join(DIST, f))).digest('hex');
    assert.equal(served[f], expected, f);
  }
});

test("the page's policy runs only its own script files: no inline script, handler or eval", async () => {
  // The build writes no inline script for the policy to refuse.
  const entry = fs.readFileSync(path.join(DIST, 'index.html'), 'utf8');
  const scripts = entry.match(/<script\b[^>]*>/g);
  assert.ok(scripts.length >= 2, entry);
  for (const tag of scripts) assert.match(tag, /\ssrc="\//, tag);
  assert.doesNotMatch(entry, /\son[a-z]+=/);
  // The page's own files load under the policy without a refusal.
  assert.doesNotMatch(s.output, /CONSOLE SECURITY ERROR Refused .*Content Security Policy/);

  for (const handle of [s.mainHandle, s.floatHandle]) {
    await s.driver.switchTo().window(handle);
    const outcome = await s.driver.executeAsyncScript(`
      const done = arguments[0];
      const ran = [];
      window.__kvtInjected = ran;
      const refused = [];
      document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.__kvtInjected.push("inline script")';
      document.body.appendChild(inline);
      const picture = document.createElement('img');
      picture.setAttribute('onerror', 'window.__kvtInjected.push("inline handler")');
      picture.src = 'data:,not-a-picture';
      document.body.appendChild(picture);
      let evaluated = 'refused';
      try { evaluated = eval('"eval"'); } catch (e) { evaluated = e.name; }
      let built = 'refused';
      try { built = new Function('return "Function"')(); } catch (e) { built = e.name; }
      // The page's own script file may still be loaded again.
      const own = document.createElement('script');
      own.src = '/page-settings.js';
      own.onload = () => setTimeout(() => done({
        ran, refused: [...new Set(refused)].sort(), evaluated, built, ownLoaded: true,
        policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
      }), 300);
      own.onerror = () => done({ ran, ownLoaded: false });
      document.head.appendChild(own);`);
    assert.deepEqual(outcome.ran, [], JSON.stringify(outcome));
    assert.equal(outcome.ownLoaded, true);
    assert.equal(outcome.evaluated, 'EvalError');
    assert.equal(outcome.built, 'EvalError');
    assert.ok(outcome.refused.includes('script-src') || outcome.refused.includes('script-src-elem'), JSON.stringify(outcome));
    assert.match(outcome.policy, /(^|; )script-src 'self'(;|$)/);
  }
  await s.driver.switchTo().window(s.mainHandle);
});

test('pictures come from any http address as well, a port no setting names among them', async () => {
  // One red pixel.
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64');
  const requested = [];
  const server = http.createServer((request, response) => {
    requested.push(request.url);
    response.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
    response.end(png);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/item/picture.png`;
    const outcome = await s.driver.executeAsyncScript(`
      const [url, done] = arguments;
      const refused = [];
      document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
      const picture = document.createElement('img');
      picture.onload = () => done({ loaded: true, width: picture.naturalWidth, refused });
      picture.onerror = () => setTimeout(() => done({ loaded: false, refused }), 100);
      picture.src = url;
      document.body.appendChild(picture);`, url);
    assert.deepEqual(outcome, { loaded: true, width: 1, refused: [] });
    assert.deepEqual(requested, ['/item/picture.png']);
  } finally {
    server.close();
  }
});

test('both windows exist after start; only main starts the services', async () => {
  assert.deepEqual((await s.value('plugin:window|get_all_windows', {})).sort(), ['float', 'main']);
  await s.driver.switchTo().window(s.floatHandle);
  assert.equal(await hash(), '#/float');
  assert.equal(await s.driver.executeScript("return !!document.querySelector('.kvt-box .float-ball')"), true);
  await s.driver.switchTo().window(s.mainHandle);
  // The ball once its page has sized and placed it: 170 × 50 at (500, 100), not resizable, shown.
  await waitFor('the ball at its size and place', async () => {
    const size = await s.value('plugin:window|inner_size', { label: 'float' });
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return size.width === 170 && size.height === 50 && at.x === 500 && at.y === 100;
  });
  assert.equal(await s.value('plugin:window|is_resizable', { label: 'float' }), false);
  assert.equal(await s.value('plugin:window|is_visible', { label: 'float' }), true);
  assert.deepEqual(s.windowProperties('悬浮球'), {
    states: ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_SKIP_TASKBAR'],
    decorated: false,
  });
  assert.deepEqual(s.windowProperties('云织匣'), { states: [], decorated: true });

  // main created the ball; the ball's own page tried too and only logged the failure.
  await waitFor('the ball page to have started', () => s.consoleCount('悬浮球窗口创建失败:') === 1);
  assert.equal(s.consoleCount('悬浮球窗口创建成功'), 1);
  assert.equal(s.consoleCount('macOS 窗口透明配置已生效'), 1);
  assert.equal(s.consoleCount('悬浮球窗口创建失败: a webview with label `float` already exists'), 1);
  assert.equal(s.consoleCount('禁止'), 1);
  assert.equal(s.consoleCount('协议注册成功'), 1);
});

test('the floating ball asks the window manager for no minimising or maximising; main does', async () => {
  assert.deepEqual(s.windowFunctions('悬浮球').motif, ['close', 'move']);
  assert.deepEqual(s.windowFunctions('云织匣').motif, ['close', 'maximize', 'minimize', 'move', 'resize']);
  // Openbox keeps its own minimise action whatever a window asks; maximising it does take away.
  assert.ok(!s.windowFunctions('悬浮球').allowed.includes('_NET_WM_ACTION_MAXIMIZE_HORZ'));
  assert.ok(s.windowFunctions('云织匣').allowed.includes('_NET_WM_ACTION_MAXIMIZE_HORZ'));
});

test("the window manager's minimise leaves the floating ball on the screen; main it minimises", async () => {
  s.minimise('悬浮球');
  s.minimise('云织匣');
  try {
    // The manager takes the requests in order: once main is minimised, the ball's was handled.
    await waitFor('main minimised', () => s.value('plugin:window|is_minimized', { label: 'main' }));
    assert.equal(s.windowState('云织匣'), 'Iconic');
    await waitFor('the ball on the screen', async () =>
      s.windowState('悬浮球') === 'Normal' && !(await s.value('plugin:window|is_minimized', { label: 'float' })));
  } finally {
    for (const label of ['main', 'float']) await s.value('plugin:window|unminimize', { label });
    await waitFor('both back', () => s.windowState('云织匣') === 'Normal' && s.windowState('悬浮球') === 'Normal');
  }
});

test("every window's page runs in one web process", async () => {
  assert.deepEqual((await s.value('plugin:window|get_all_windows', {})).sort(), ['float', 'main']);
  assert.equal(s.webProcesses().length, 1);
});

// Large paint buffers go back to the system when freed, instead of staying in the heap.
test('the web process starts with the C library heap mmap threshold fixed', () => {
  const [pid] = s.webProcesses();
  const environment = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  const tunables = environment.find((entry) => entry.startsWith('GLIBC_TUNABLES='));
  assert.match(tunables ?? '', /(^GLIBC_TUNABLES=|:)glibc\.malloc\.mmap_threshold=131072(:|$)/);
});

// The page's scripts run with a lean optimising JIT: its default appetite costs memory for little time.
test("the web process starts with JavaScriptCore's optimising JIT kept lean", () => {
  const [pid] = s.webProcesses();
  const environment = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  for (const setting of ['JSC_useFTLJIT=false', 'JSC_maximumInliningDepth=1', 'JSC_thresholdForOptimizeAfterWarmUp=10000',
    'JSC_thresholdForOptimizeAfterLongWarmUp=10000', 'JSC_thresholdForOptimizeSoon=10000']) {
    assert.ok(environment.includes(setting), `${setting} in the environment`);
  }
  assert.ok(!environment.some((entry) => entry.startsWith('JSC_useDFGJIT=')), 'the optimising tier itself left on');
});

test('a window that is not resizable takes the sizes it is given', async () => {
  for (const size of [{ width: 255, height: 75 }, { width: 120, height: 30 }, { width: 160, height: 40 }]) {
    await s.value('plugin:window|set_size', { label: 'float', ...size });
    await waitFor(`float at ${size.width} × ${size.height}`, async () => {
      const inner = await s.value('plugin:window|inner_size', { label: 'float' });
      return inner.width === size.width && inner.height === size.height;
    });
  }
});

test('the main layout without "currentAccount" leaves for the accounts page', async () => {
  await s.driver.executeScript("localStorage.removeItem('currentAccount'); location.hash = '#/mainApp'");
  await waitFor('the accounts route', async () => (await hash()) === '#/');
  assert.equal(await s.driver.executeScript("return document.querySelector('.kvt-container')"), null);
});

test('a right-click shows no context menu anywhere in the page', async () => {
  await s.driver.executeScript(`
    window.kvtMenus = [];
    window.addEventListener('contextmenu', (e) => window.kvtMenus.push(e.defaultPrevented));`);
  const origin = await s.value('plugin:window|inner_position', {});
  const baseline = s.popups();
  // A real right button press of the X server on the page.
  s.pointer(origin.x + 900, origin.y + 500, 3);
  await waitFor('the contextmenu event', () => s.driver.executeScript('return window.kvtMenus.length === 1'));
  await sleep(1000);
  assert.deepEqual(await s.driver.executeScript('return window.kvtMenus'), [true]);
  assert.deepEqual(s.popups(), baseline);

  // The floating ball's page swallows it too.
  await s.driver.switchTo().window(s.floatHandle);
  await s.driver.executeScript(`
    window.kvtMenus = [];
    window.addEventListener('contextmenu', (e) => window.kvtMenus.push(e.defaultPrevented));`);
  const ball = await s.value('plugin:window|inner_position', {});
  s.pointer(ball.x + 80, ball.y + 20, 3);
  await waitFor('the contextmenu event in the ball', () => s.driver.executeScript('return window.kvtMenus.length === 1'));
  await sleep(1000);
  assert.deepEqual(await s.driver.executeScript('return window.kvtMenus'), [true]);
  assert.deepEqual(s.popups(), baseline);
  await s.driver.switchTo().window(s.mainHandle);

  // A pop-up mounted under <body>, outside the root component (tooltips, dialogs, message
  // boxes), swallows it as well.
  await s.driver.executeScript(`
    const popup = document.createElement('div');
    popup.id = 'popup';
    popup.style.cssText = 'position:fixed;left:800px;top:400px;width:200px;height:200px;z-index:9999';
    document.body.appendChild(popup);`);
  s.pointer(origin.x + 900, origin.y + 500, 3);
  await waitFor('the contextmenu event on the pop-up', () => s.driver.executeScript('return window.kvtMenus.length === 2'));
  await sleep(1000);
  assert.deepEqual(s.popups(), baseline);

  // The same click on an element that keeps the event from the document does open the web
  // view's menu, so the check above would have seen one.
  await s.driver.executeScript(
    "document.getElementById('popup').addEventListener('contextmenu', (e) => e.stopPropagation())");
  s.pointer(origin.x + 900, origin.y + 500, 3);
  await waitFor('the web view menu', () => s.popups().length > baseline.length, 10000);
  s.key('Escape');
  await waitFor('the menu to close', () => s.popups().length === baseline.length, 10000);
  assert.deepEqual(await s.driver.executeScript("document.getElementById('popup').remove(); return window.kvtMenus"),
    [true, true]);
});

test('reloading the main page starts it afresh without a second floating ball', async () => {
  await s.driver.executeScript("location.hash = '#/mainApp'");
  await s.driver.navigate().refresh();
  assert.equal(await s.pageUp(), '#/');
  await waitFor('the second attempt to create the ball', () => s.consoleCount('悬浮球窗口创建失败:') === 2);
  assert.equal(s.consoleCount('悬浮球窗口创建成功'), 1);
  assert.equal(s.consoleCount('协议注册成功'), 2);
  assert.deepEqual((await s.value('plugin:window|get_all_windows', {})).sort(), ['float', 'main']);
  assert.equal((await s.driver.getAllWindowHandles()).length, 2);
});

test('the side bar of the main layout: account, entries, fold, menu switch, back', async () => {
  const account = { nick: '织匣小店:客服', type: 'tb', seller_id: 42, access_token: 'x' };
  await s.driver.executeScript(
    "localStorage.setItem('currentAccount', arguments[0]); location.hash = '#/mainApp'", JSON.stringify(account));
  const bar = () => s.driver.executeScript(`
    const nav = document.querySelector('.kvt-container .kvt-sideBar-container .nav');
    if (!nav) return null;
    const text = (css) => { const e = nav.querySelector(css); return e ? e.textContent : null; };
    const items = [...nav.querySelectorAll('.nav_menu_item')];
    return {
      width: nav.getBoundingClientRect().width,
      fold: !!nav.querySelector('.nav_fold'),
      logo: nav.querySelector('.nav_logo') ? nav.querySelector('.nav_logo').getAttribute('src') : null,
      name: text('.nav_name'),
      nick: text('.nav_nick'),
      back: text('.nav_back'),
      entries: items.map((i) => i.textContent.trim()),
      glyphs: items.map((i) => i.querySelector('.iconfont').className),
      active: items.filter((i) => i.classList.contains('nav_memu_active')).map((i) => i.textContent.trim()),
    };`);
  const shown = await waitFor('the side bar', async () => {
    const b = await bar();
    return b && b.width === 198 ? b : null;
  });
  assert.deepEqual(shown, {
    width: 198,
    fold: true,
    logo: 'http://127.0.0.1:18081/brand/logo.png',
    name: '云织匣',
    nick: '织匣小店:客服',
    back: ' 返回 ',
    entries: ['订单管理', '下载列表'],
    glyphs: ['iconfont icon-dingdanguanli', 'iconfont icon-dayin'],
    active: ['订单管理'],
  });
  assert.equal(await s.driver.executeScript(
    "return document.getElementById('kvt-icon-font').href"), 'http://127.0.0.1:18083/iconfont/iconfont.css');

  // The order list shown beside the bar loads under a busy overlay; it takes clicks until gone.
  await waitFor('no busy overlay', () => s.driver.executeScript("return !document.querySelector('.el-loading-mask')"));
  // Folded: 56 px, entries without names, no logo, name or back button.
  await s.driver.findElement({ css: '.nav_fold' }).click();
  const folded = await waitFor('the folded bar', async () => {
    const b = await bar();
    return b.width === 56 ? b : null;
  });
  assert.deepEqual(
    { logo: folded.logo, name: folded.name, back: folded.back, entries: folded.entries, fold: folded.fold },
    { logo: null, name: null, back: null, entries: ['', ''], fold: true });
  // A folded entry tells its name in a tooltip on the right.
  await s.driver.actions().move({ origin: (await s.driver.findElements({ css: '.nav_menu_item' }))[1] }).perform();
  const tip = await waitFor('the tooltip', () => s.driver.executeScript(`
    const tip = [...document.querySelectorAll('.el-popper')].find((e) => e.offsetParent !== null);
    return tip ? { text: tip.textContent.trim(), placement: tip.dataset.popperPlacement } : null;`), 10000);
  assert.deepEqual(tip, { text: '下载列表', placement: 'right' });
  await s.driver.findElement({ css: '.nav_fold' }).click();
  await waitFor('the bar unfolded', async () => (await bar()).width === 198);

  // The menu switch empties the page area (and hides the fold button) before the new page shows.
  await s.driver.executeScript(`
    window.kvtSwitch = [];
    const nav = document.querySelector('.nav');
    const record = () => {
      const active = nav.querySelector('.nav_memu_active');
      const state = (active ? active.textContent.trim() : '-') + (nav.querySelector('.nav_fold') ? '' : ' no-fold');
      if (window.kvtSwitch[window.kvtSwitch.length - 1] !== state) window.kvtSwitch.push(state);
    };
    new MutationObserver(record).observe(nav, { subtree: true, childList: true, attributes: true });`);
  const entries = await s.driver.findElements({ css: '.nav_menu_item' });
  await entries[1].click();
  await waitFor('the download list entry active', async () => {
    const b = await bar();
    return b.active[0] === '下载列表' && b.fold;
  });
  assert.deepEqual(await s.driver.executeScript('return window.kvtSwitch'), ['- no-fold', '下载列表']);

  // Choosing the shown entry again builds its page anew.
  await s.driver.executeScript("document.querySelector('.router-container > *').kvtOld = true");
  await (await s.driver.findElements({ css: '.nav_menu_item' }))[1].click();
  await waitFor('a new download page', () => s.driver.executeScript(`
    const page = document.querySelector('.router-container > *');
    return !!page && !page.kvtOld && !!document.querySelector('.nav_fold');`));
  // The side bar asked for the notification permission once; the web view, asked by nobody
  // else, refused it (its answer comes back on its own time on a busy machine).
  await waitFor('the notification permission refused',
    () => s.driver.executeScript("return Notification.permission === 'denied'"));

  await s.driver.findElement({ css: '.nav_back' }).click();
  await waitFor('the accounts route', async () => (await hash()) === '#/');
});
