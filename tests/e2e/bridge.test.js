// Commands, the capability gate, events between windows, the floating-ball commands and the
// process lifetime, all through the real web view.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Key } = require('selenium-webdriver');
const { Session, waitFor, sleep } = require('./harness');

let s;
before(async () => {
  s = await new Session().start();
});
after(async () => {
  if (s) await s.stop();
});

test('the ready answer names the window and the data folder', async () => {
  const state = await s.pageState();
  assert.deepEqual(state.info, {
    label: 'main',
    appDataDir: path.join(s.env.XDG_DATA_HOME, 'com.velmor.kvt'),
  });
});

test('the setup step registered the download and TCP states', async () => {
  assert.deepEqual(await s.call('get_download_tasks'), { ok: true, value: [] });
  assert.deepEqual(await s.call('tcp_get_active_connections'), { ok: true, value: [] });
});

test('unknown command names are rejected with their name', async () => {
  for (const name of ['Greet', 'greet ', 'no_such_command', 'plugin:nothing|here', 'plugin:dialog|save']) {
    assert.deepEqual(await s.call(name, {}), { ok: false, error: `Command ${name} not found` });
  }
});

test('malformed messages are answered naming the member, and the program goes on', async () => {
  const post = (message) => s.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1];' +
      'window.webkit.messageHandlers.kvt.postMessage(arguments[0]).then(done, (e) => done({ thrown: String(e) }));',
    message);
  const create = (options) => ({ cmd: 'plugin:webview|create_webview_window', args: { options } });
  const cases = [
    [{ ready: 'yes' }, 'invalid message member `ready`: invalid type: string "yes", expected a boolean'],
    [create({ label: 'bad', url: 5 }),
      'invalid args `options` for command `create_webview_window`: `url`: invalid type: integer `5`, expected a string'],
    [create({ label: 'bad', title: { a: 1 } }),
      'invalid args `options` for command `create_webview_window`: `title`: invalid type: map, expected a string'],
    [create({ label: 'bad', width: 1e300 }),
      'invalid args `options` for command `create_webview_window`: `width`: invalid value: 1e+300, expected i32'],
    [create([1]), 'invalid args `options` for command `create_webview_window`: invalid type: sequence, expected a map'],
    [{ cmd: 5 }, 'invalid message member `cmd`: invalid type: integer `5`, expected a string'],
    [{ cmd: 'plugin:window|show', args: ['main'] }, 'invalid message member `args`: invalid type: sequence, expected a map'],
    // The application's commands read their keys from whatever arguments came.
    [{ cmd: 'greet', args: ['a'] }, 'invalid args `name` for command `greet`: command greet missing required key name'],
    [{ cmd: 'pause_download', args: [] },
      'invalid args `taskId` for command `pause_download`: command pause_download missing required key taskId'],
    [{ cmd: 'plugin:window|set_position', args: { x: 1e300, y: 0 } },
      'invalid args `x` for command `set_position`: invalid value: 1e+300, expected i32'],
    [[1, 2], 'a call is an object {cmd, args}'],
  ];
  for (const [message, error] of cases) {
    assert.deepEqual(await post(message), { ok: false, error }, JSON.stringify(message));
  }
  assert.deepEqual(await post({ cmd: 'get_download_tasks', args: ['x'] }), { ok: true, value: [] });
  assert.deepEqual(await s.call('greet', { name: 'after' }), {
    ok: true, value: "Hello, after! You've been greeted from the native side!" });
  assert.ok(!(await s.value('plugin:window|get_all_windows', {})).includes('bad'));
});

test('a command failure reaches the page as its plain text', async () => {
  assert.deepEqual(await s.call('show_float_window'), { ok: false, error: '悬浮球窗口不存在' });
  const thrown = await s.driver.executeAsyncScript(
    'const done = arguments[0];' +
      "window.kvtTest.invoke('start_download_missing').then(() => done('resolved'), (e) => done(e));");
  assert.equal(thrown, 'Command start_download_missing not found');
  const missing = await s.call('update_float_position', { x: 1 });
  assert.equal(missing.error,
    'invalid args `y` for command `update_float_position`: command update_float_position missing required key y');
});

test('the gate keeps fs calls to the scope and the opener to web URLs', async () => {
  const refused = [
    ['plugin:fs|read_text_file', { path: '/etc/passwd' }],
    ['plugin:fs|read_text_file', { path: 'kvt_data/other.json', baseDir: 'AppData' }],
    ['plugin:fs|write_text_file', { path: 'kvt_data/../kvt_data2/accounts.json', baseDir: 'AppData', contents: 'x' }],
    ['plugin:fs|exists', { path: 'kvt_data/accounts.json' }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }],
    ['plugin:opener|open_url', { url: 'velmor-58173620://x' }],
  ];
  for (const [cmd, args] of refused) {
    const reply = await s.call(cmd, args);
    assert.equal(reply.ok, false, `${cmd} ${JSON.stringify(args)}`);
    assert.ok(reply.error.startsWith(`${cmd} not allowed`), reply.error);
  }
  const file = { path: 'kvt_data/accounts.json', baseDir: 'AppData' };
  assert.equal(await s.value('plugin:fs|exists', { path: 'kvt_data', baseDir: 'AppData' }), false);
  await s.value('plugin:fs|mkdir', { path: 'kvt_data', baseDir: 'AppData', recursive: true });
  await s.value('plugin:fs|write_text_file', { ...file, contents: '{"账号": []}\n' });
  assert.equal(await s.value('plugin:fs|read_text_file', file), '{"账号": []}\n');
  assert.equal(await s.value('plugin:fs|exists', file), true);
  const onDisk = path.join(s.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data', 'accounts.json');
  assert.equal(fs.readFileSync(onDisk, 'utf8'), '{"账号": []}\n');
});

test('the page files are served with their fallbacks and no policy header', async () => {
  const result = await s.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const out = {};
      for (const p of ['/', '/mainApp', '/assets/missing.js', '/index.html', '/assets/main.js']) {
        const r = await fetch(p);
        out[p] = { type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
                   start: (await r.text()).slice(0, 15) };
      }
      return out;
    })().then(done, (e) => done(String(e)));`);
  for (const p of ['/', '/mainApp', '/assets/missing.js', '/index.html']) {
    assert.deepEqual(result[p], { type: 'text/html', csp: null, start: '<!doctype html>' }, p);
  }
  assert.equal(result['/assets/main.js'].type, 'text/javascript');
  // A secure context with working local storage.
  assert.equal(await s.driver.executeScript('return window.isSecureContext'), true);
  await s.driver.executeScript("localStorage.setItem('device_id', 'abc')");
  assert.equal(await s.driver.executeScript("return localStorage.getItem('device_id')"), 'abc');
});

test('a link opening elsewhere is taken over, an Alt-click is left to the page', async () => {
  const link = await s.driver.findElement({ id: 'external' });
  await link.click();
  await s.driver.actions().keyDown(Key.ALT).click(link).keyUp(Key.ALT).perform();
  const clicks = await waitFor('two clicks', async () => {
    const c = (await s.pageState()).clicks;
    return c.length >= 2 ? c : null;
  });
  assert.deepEqual(clicks, [{ prevented: true, alt: false }, { prevented: false, alt: true }]);
});

test('the floating-ball commands before "float" exists', async () => {
  assert.deepEqual(await s.call('hide_float_window'), { ok: true, value: null });
  assert.deepEqual(await s.call('update_float_position', { x: 10, y: 20.5 }), { ok: true, value: null });
  assert.deepEqual(await s.call('show_float_window'), { ok: false, error: '悬浮球窗口不存在' });
  assert.deepEqual(await s.call('toggle_float_window'), { ok: false, error: '悬浮球窗口不存在' });
  assert.deepEqual(await s.call('set_macos_window_transparent', { window: 'float' }), { ok: true, value: null });
  assert.deepEqual(await s.value('plugin:window|get_all_windows', {}), ['main']);
});

test('events reach every window, emit_to only its target', async () => {
  const options = {
    label: 'float', url: '/#/float', title: 'float', width: 200, height: 200, x: 40, y: 40,
    decorations: false, transparent: true, alwaysOnTop: true, skipTaskbar: true, resizable: false,
  };
  assert.deepEqual(await s.call('plugin:webview|create_webview_window', { options }), { ok: true, value: null });
  const again = await s.call('plugin:webview|create_webview_window', { options });
  assert.equal(again.ok, false);
  s.floatHandle = await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
  assert.deepEqual((await s.value('plugin:window|get_all_windows', {})).sort(), ['float', 'main']);

  await s.value('plugin:event|emit', { event: 'to-all', payload: { n: 1, text: '任务' } });
  await s.value('plugin:event|emit_to', { target: 'float', event: 'deleteTask-float', payload: ['a'] });
  const inFloat = async () => {
    await s.driver.switchTo().window(s.floatHandle);
    return (await s.pageState()).events;
  };
  const floatEvents = await waitFor('two events in float', async () => {
    const e = await inFloat();
    return e.length >= 2 ? e : null;
  });
  assert.deepEqual(floatEvents, [
    { event: 'to-all', payload: { n: 1, text: '任务' } },
    { event: 'deleteTask-float', payload: ['a'] },
  ]);
  await s.driver.switchTo().window(s.mainHandle);
  await sleep(200);
  assert.deepEqual((await s.pageState()).events, [{ event: 'to-all', payload: { n: 1, text: '任务' } }]);
  assert.equal(await s.value('plugin:event|listen', { event: 'x' }) > 0, true);
});

test('the floating-ball commands once "float" exists', async () => {
  const visible = () => s.value('plugin:window|is_visible', { label: 'float' });
  assert.deepEqual(await s.call('show_float_window'), { ok: true, value: null });
  await waitFor('float shown', visible);
  assert.deepEqual(await s.call('toggle_float_window'), { ok: true, value: null });
  await waitFor('float hidden', async () => !(await visible()));
  assert.deepEqual(await s.call('toggle_float_window'), { ok: true, value: null });
  await waitFor('float shown again', visible);
  assert.deepEqual(await s.call('hide_float_window'), { ok: true, value: null });
  await waitFor('float hidden again', async () => !(await visible()));
  await s.value('show_float_window');
  assert.deepEqual(await s.call('update_float_position', { x: 300, y: 200 }), { ok: true, value: null });
  const position = await waitFor('float moved', async () => {
    const p = await s.value('plugin:window|outer_position', { label: 'float' });
    return p.x === 300 && p.y === 200 ? p : null;
  });
  assert.deepEqual(position, { x: 300, y: 200 });
});

test('closing main ends the program, the open ball with it', async () => {
  const pid = s.programPid();
  assert.ok(pid);
  assert.deepEqual((await s.value('plugin:window|get_all_windows', {})).sort(), ['float', 'main']);
  await s.driver.switchTo().window(s.floatHandle);
  const asked = Date.now();
  await s.call('plugin:window|close', { label: 'main' }).catch(() => {});
  await waitFor('the program to end', () => s.exitCode() !== null, 10000);
  assert.ok(Date.now() - asked < 10000);
  assert.equal(s.exitCode(), 0);
  await waitFor('the process gone', () => !fs.existsSync(`/proc/${pid}`), 5000);
});
