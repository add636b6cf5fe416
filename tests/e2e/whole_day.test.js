// A seller's whole day in the real program against the stand-in order and web services: a shop
// authorised through the URL scheme, automatic downloads with auto-unzip on a 1-minute interval,
// the pass over more than one page of trades, the archives fetched, unpacked, deleted and marked,
// the floating ball while the archives arrive and after, the order list's marks, a remark and a
// refund, the download page and its delete reaching the ball, and a restart with the same home
// whose ball opens a task in the file manager; no token in the program's output throughout.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { waitFor, sleep } = require('./harness');
const { PageSession, BALL_STATE, EVERY_ROW } = require('./page_harness');
const { StandIn } = require('./stand_in');
const { FileManager } = require('./file_manager');

const { SHOP, KEY, ORIGINAL, LINK, eligibleTrades } = require('./pass_shop');
const COPIES = 60;
// The shop's packed, not yet downloaded kvt trades: the original and its copies.
const ELIGIBLE = eligibleTrades(COPIES);
const DOWNLOADED_BEFORE = '4022000000000000202';
const SECRET = /stand-in-(access|refresh|code)/;
const HISTORY_LIMIT = 50;

let standIn;
let fileManager;
let s;
let folder;
let keptRoot;

const dataFolder = (session) => path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
const readText = (name) => fs.readFileSync(path.join(dataFolder(s), name), 'utf8');
const readJson = (name) => JSON.parse(readText(name));
const requests = (command) => standIn.orderRequests().filter((r) => r.request.command === command);
const script = (text, ...args) => s.driver.executeScript(text, ...args);

async function inWindow(handle, text, ...args) {
  await s.driver.switchTo().window(handle);
  try {
    return await script(text, ...args);
  } finally {
    await s.driver.switchTo().window(s.mainHandle);
  }
}

const cards = () => script(
  "return [...document.querySelectorAll('.account-card')].map((c) => c.querySelector('.account-card__nick').textContent)");

async function clickIn(css, text) {
  const clicked = await script(`
    const roots = document.querySelectorAll(arguments[0]);
    const root = roots[roots.length - 1];
    const hit = root && [...root.querySelectorAll('button, .el-switch, span, li, div')].find((b) => b.textContent.trim() === arguments[1]);
    if (!hit) return false;
    hit.click();
    return true;`, css, text);
  assert.ok(clicked, `no "${text}" in ${css}`);
}

const settingsShown = () => script(
  "const d = document.querySelector('.auto-download-settings'); return !!d && d.offsetParent !== null");

before(async () => {
  // Each archive arrives in pieces over some seconds, so that the ball is seen while they run.
  standIn = await new StandIn().start({
    orderPort: 9000, webPorts: 'env', copies: { [ORIGINAL]: COPIES }, slowArchives: { pieces: 10, gapMs: 1500 } });
  fileManager = await new FileManager().start();
});

after(async () => {
  if (s) await s.stop();
  if (keptRoot) fs.rmSync(keptRoot, { recursive: true, force: true });
  if (standIn) await standIn.stop();
  if (fileManager) await fileManager.stop();
});

// The program's session bus is the file manager's.
const useFileManager = (session) => {
  session.env.DBUS_SESSION_BUS_ADDRESS = fileManager.address;
};

// Clicks the first task of the expanded ball, a finished archive N.zip of the default folder F,
// and expects the file manager asked to show F/N, the folder it was unpacked into (holding N).
async function showsUnpackedFolder(handle, [taskName, taskStatus]) {
  assert.equal(taskStatus, '已完成');
  assert.match(taskName, /\.zip$/);
  const unpackedFolder = fs.realpathSync(path.join(folder, taskName.replace(/\.zip$/, '')));
  assert.ok(fs.statSync(path.join(unpackedFolder, path.basename(unpackedFolder))).isDirectory(), unpackedFolder);
  const before = fileManager.calls().length;
  await inWindow(handle, "document.querySelector('.float-task-name').click()");
  await waitFor('the file manager asked', () => fileManager.calls().length > before, 20000).catch((error) => {
    const lines = s.output.split('\n').filter((l) => /打开文件|方法1|执行命令/.test(l)).slice(-10);
    throw new Error(`${error.message}\n${lines.join('\n')}`);
  });
  assert.deepEqual(fileManager.calls().slice(before), [{ method: 'ShowItems', paths: [unpackedFolder] }]);
}

// Drags the ball's bar with the real pointer by (dx, dy); the window manager moves the window.
async function dragBall(dx, dy) {
  const from = await s.value('plugin:window|outer_position', { label: 'float' });
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env: s.env });
  xdo('mousemove', from.x + 100, from.y + 30);
  xdo('mousedown', 1);
  xdo('mousemove', from.x + 105, from.y + 30);
  await sleep(300);
  for (let step = 1; step <= 10; step++) {
    xdo('mousemove', from.x + 105 + (step * dx) / 10, from.y + 30 + (step * dy) / 10);
    await sleep(50);
  }
  await sleep(300);
  xdo('mouseup', 1);
  return waitFor('the ball to move', async () => {
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return at.x !== from.x || at.y !== from.y ? at : null;
  });
}

test('a seller\'s day: authorise, download automatically, unpack, mark, watch, list and delete', async () => {
  s = await new PageSession().start({
    prepare: (session) => {
      useFileManager(session);
      // The program deletes only files inside the user's home.
      folder = path.join(session.env.HOME, 'Downloads');
      fs.mkdirSync(folder);
      fs.mkdirSync(dataFolder(session), { recursive: true });
      fs.writeFileSync(path.join(dataFolder(session), 'download_config.json'),
        JSON.stringify({ default: {}, [KEY]: { defaultDownloadPath: folder } }, null, 2));
    },
  });
  const floatHandle = await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
  assert.equal(await script('return location.hash'), '#/');

  // 1. The shop is authorised through a second start carrying its link.
  assert.equal(await s.secondStart([LINK]), 0);
  await waitFor('the card', async () => (await cards()).includes(SHOP), 20000);
  assert.deepEqual(requests('EXCHANGE_TOKEN').map((r) => r.request.data), [{ user_nick: SHOP, code: 'stand-in-code-qingning' }]);
  const saved = readJson('accounts.json').currentAccount[KEY];
  assert.equal(saved.seller_id, '2200002002');
  for (const member of ['access_token', 'refresh_token', 'token']) {
    assert.match(saved[member], /^[A-Za-z0-9+/]+=*$/, member);
    assert.equal(saved[`${member}_encrypted`], true, member);
  }
  assert.doesNotMatch(readText('accounts.json'), SECRET);

  // 2. Auto-unzip on the card, then automatic downloads every minute into the folder.
  // A new account's auto-unzip starts on; the switch turns it off and on again.
  const unzip = (on) => waitFor(`auto-unzip ${on ? 'on' : 'off'}`, () => script(`
    const shown = document.querySelector('.account-card__unzip .el-switch').classList.contains('is-checked');
    return shown === arguments[1] && JSON.parse(localStorage.getItem('autoZipLoacl') || '{}')[arguments[0]] === arguments[1]`,
  KEY, on));
  await unzip(true);
  for (const on of [false, true]) {
    await script("document.querySelector('.account-card__unzip .el-switch').click()");
    await unzip(on);
  }
  await clickIn('.account-card', '自动下载设置');
  await waitFor('the settings dialog', settingsShown);
  await waitFor('the folder in the form', () => script(
    "return document.querySelector('.auto-download-settings__folder input').value === arguments[0]", folder));
  await script("document.querySelector('.auto-download-settings__switch').click()");
  await script(`
    const input = document.querySelector('.auto-download-settings__interval input');
    input.value = '1';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new Event('change'));`);
  await clickIn('.auto-download-settings', '保存设置');
  await waitFor('the dialog closed', async () => !(await settingsShown()));
  const savedAt = Date.now();
  const settings = readJson('download_config.json')[KEY];
  assert.deepEqual({ on: settings.autoDownloadEnabled, every: settings.refreshInterval, into: settings.defaultDownloadPath },
    { on: true, every: 1, into: folder });
  await waitFor('the countdown on the card', () => script(
    "return /自动下载间隔: 1分钟/.test(document.body.textContent) && !!document.querySelector('.account-card__countdown')"));

  // 3. A minute later the pass reads page 1, then the rest in one batch.
  const pages = await waitFor('the pass over both pages', () => {
    const loads = requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_size === 50);
    return loads.length >= 2 ? loads : null;
  }, 150000, 500);
  assert.ok(pages[0].time - savedAt >= 50000, `the pass came ${pages[0].time - savedAt} ms after saving`);
  assert.deepEqual(pages.map((r) => r.request.data.page_no), [1, 2]);

  // 4. While the archives arrive: the collapsed ball counts the running downloads and shows their
  // progress; expanded, the shop's group shows them running, part way, and the counts.
  const count = (b) => Number(b.badge);
  const percent = (text) => Number(String(text).replace('%', ''));
  const busy = await waitFor('the ball counting running downloads', async () => {
    const b = await inWindow(floatHandle, BALL_STATE);
    return count(b) >= 1 && /^\d+%$/.test(b.strip || '') ? b : null;
  }, 60000, 200);
  assert.ok(count(busy) <= ELIGIBLE.length, busy.badge);
  assert.ok(percent(busy.strip) < 100, busy.strip);
  assert.equal(busy.label, null);
  assert.equal(busy.close, null);
  await inWindow(floatHandle, "document.querySelector('.float-content').click()");
  // The panel draws only the rows in view, so its rows are read by scrolling over some frames
  // while the downloads go on: a reading whose header and summary do not match the rows it ended
  // with saw a task change state midway, and is taken again.
  const matchesRows = (b) => {
    const tasks = b.groups[0].tasks;
    const tasksWith = (...statuses) => tasks.filter(([, status]) => statuses.includes(status)).length;
    const counts = (b.summary || '').match(/^总计:(\d+) 个任务下载中:(\d+) 个已完成:(\d+) 个$/);
    return b.groups[0].status === `${tasksWith('下载中')}个下载中` && counts !== null
      && [counts[1], counts[2], counts[3]].map(Number).join() === [tasks.length, tasksWith('下载中', '等待中'), tasksWith('已完成')].join();
  };
  let readings = 0;
  const running = await waitFor('the running group with its progress, read whole', async () => {
    const b = await inWindow(floatHandle, BALL_STATE);
    const group = b.groups[0];
    if (!(group && /^\d+个下载中$/.test(group.status) && percent(group.bar) > 0)) return null;
    readings++;
    return matchesRows(b) ? b : null;
  }, 60000, 200);
  console.log(`the running panel read whole at reading ${readings}`);
  const group = running.groups[0];
  assert.equal(running.groups.length, 1);
  assert.equal(group.nick, SHOP);
  const tasksIn = (...statuses) => group.tasks.filter(([, status]) => statuses.includes(status)).length;
  assert.equal(group.status, `${tasksIn('下载中')}个下载中`);
  assert.ok(percent(group.bar) < 100, group.bar);
  assert.match(group.bar, /^\d+\.\d%$/);
  const [, total, downloading, completed] = running.summary.match(/^总计:(\d+) 个任务下载中:(\d+) 个已完成:(\d+) 个$/).map(Number);
  assert.equal(total, group.tasks.length);
  assert.ok(total <= ELIGIBLE.length && downloading >= 1 && completed < total, running.summary);
  assert.deepEqual([downloading, completed], [tasksIn('下载中', '等待中'), tasksIn('已完成')]);
  await inWindow(floatHandle, "document.querySelector('.float-content').click()");
  await waitFor('the ball collapsed again', async () => (await inWindow(floatHandle, BALL_STATE)).summary === null);

  // Each eligible trade's archive is fetched once and its trade marked.
  await waitFor('every trade marked', () => requests('DOWNLOAD_ORDER_PIC').length >= ELIGIBLE.length, 240000, 1000);
  const marked = requests('DOWNLOAD_ORDER_PIC').map((r) => String(r.request.data.tid));
  assert.deepEqual([...marked].sort(), [...ELIGIBLE].sort());
  const fetched = standIn.webRequests().filter((r) => r.role === 'api' && r.path.startsWith('/zip/'));
  assert.deepEqual(fetched.map((r) => r.path).sort(), ELIGIBLE.map((tid) => `/zip/${tid}.zip`).sort());
  assert.ok(fetched.every((r) => r.status === 200), JSON.stringify(fetched.filter((r) => r.status !== 200)));
  assert.ok(!fetched.some((r) => r.path.includes(DOWNLOADED_BEFORE)));

  // Unpacked into folder/N/N and the archives deleted.
  let names = [];
  const unpacked = await waitFor('every archive unpacked and deleted', () => {
    names = fs.readdirSync(folder);
    return names.length === ELIGIBLE.length && names.every((n) => !n.endsWith('.zip')) ? names : null;
  }, 60000, 500).catch((error) => {
    const lines = s.output.split('\n').filter((l) => /解压|ZIP|zip/.test(l)).slice(-20);
    throw new Error(`${error.message}; ${names.length} entries: ${names.slice(0, 5).join(' | ')}\n${lines.join('\n')}`);
  });
  for (const name of unpacked) {
    const inner = path.join(folder, name, name);
    assert.ok(fs.statSync(inner).isDirectory(), inner);
    assert.ok(fs.readdirSync(inner).length > 0, `${inner} is empty`);
  }
  assert.deepEqual(ELIGIBLE.filter((tid) => !unpacked.some((n) => n.includes(`_${tid}_`) || n.endsWith(`_${tid}`))), []);

  // The history holds the latest entries, without tokens.
  const history = await waitFor('the history', () => {
    const entries = readJson('download_config.json')[KEY].history || [];
    return entries.length === Math.min(HISTORY_LIMIT, ELIGIBLE.length) ? entries : null;
  }, 30000, 500);
  assert.doesNotMatch(readText('download_config.json'), SECRET);
  for (const entry of history) assert.deepEqual(Object.keys(entry.userinfo || {}).sort(), ['nick', 'type']);

  // 4. The ball: done, collapsed with "展开总览" and its close control; expanded it lists the tasks.
  const collapsed = await waitFor('the ball at rest', async () => {
    const b = await inWindow(floatHandle, BALL_STATE);
    return b.label === '展开总览' && b.badge === null ? b : null;
  }, 30000);
  assert.equal(collapsed.close, '关闭悬浮球');
  await inWindow(floatHandle, "document.querySelector('.float-content').click()");
  const open = await waitFor('the expanded ball', async () => {
    const b = await inWindow(floatHandle, BALL_STATE);
    return b.groups.length === 1 && b.groups[0].tasks.length === ELIGIBLE.length ? b : null;
  }, 20000);
  assert.equal(open.label, '收起总览');
  assert.equal(open.groups[0].nick, SHOP);
  assert.equal(open.groups[0].status, '已完成');
  assert.equal(open.groups[0].bar, '100.0%');
  assert.ok(open.groups[0].tasks.every(([, status]) => status === '已完成'), JSON.stringify(open.groups[0].tasks));
  assert.equal(open.summary, `总计:${ELIGIBLE.length} 个任务下载中:0 个已完成:${ELIGIBLE.length} 个`);
  // A task's name opens the file manager on the folder its archive was unpacked into (F/N, which
  // holds N); the ball followed these tasks through their progress events.
  await showsUnpackedFolder(floatHandle, open.groups[0].tasks[0]);

  // 5. Order management: the downloaded trades show "已下载".
  await clickIn('.account-card', '订单管理');
  await waitFor('the order rows', () => script(
    "return location.hash === '#/mainApp' && document.querySelectorAll('.order-row').length > 0 && !document.querySelector('.el-loading-mask')"), 30000);
  const rows = await script(`return [...document.querySelectorAll('.order-row')].map((r) => ({ tid: r.dataset.tid,
    downloaded: !!r.querySelector('.order-row-header__downloaded') }))`);
  const shown = rows.filter((r) => ELIGIBLE.includes(r.tid));
  assert.ok(shown.length > 0, JSON.stringify(rows));
  assert.deepEqual(shown.filter((r) => !r.downloaded), []);

  // A remark on one of them reaches the service.
  const remarked = shown[0].tid;
  const inRow = (css, text, tid = remarked) => waitFor(`${css} of ${tid}`, () => script(`
    const row = document.querySelector('.order-row[data-tid="' + arguments[0] + '"]');
    return [...row.querySelectorAll(arguments[1])].find((e) => !arguments[2] || e.textContent.trim() === arguments[2]) || null;`,
  tid, css, text || ''));
  const press = async (element) => {
    await waitFor('no busy overlay', () => script("return !document.querySelector('.el-loading-mask')"));
    await script("arguments[0].scrollIntoView({ block: 'center' })", element);
    await element.click();
  };
  await press(await inRow('.order-row-header__expand'));
  await press(await inRow('.order-item-block__remark', '订单确认并备注'));
  const memo = await waitFor('the remark dialog', () => script("return document.querySelector('.remark-modal textarea')"));
  await memo.clear();
  await memo.sendKeys('已下载 待制作');
  // The shop's default flag is -1 (none chosen): the dialog opens with no colour marked; the seller picks one.
  assert.equal(await script("return document.querySelectorAll('.remark-modal .remark-modal__flag.is-checked').length"), 0);
  await press(await waitFor('the third flag', () => script("return document.querySelectorAll('.remark-modal .remark-modal__flag')[2]")));
  await press(await waitFor('the confirm button', () => script(
    "return [...document.querySelectorAll('.remark-modal button')].find((b) => b.textContent.trim() === '确认')")));
  await waitFor('the memo at the service', () => requests('TRADE_MEMO_UPDATE').some((r) => r.request.data.tid === remarked), 20000);
  const memoUpdate = requests('TRADE_MEMO_UPDATE').at(-1).request.data;
  assert.deepEqual({ memo: memoUpdate.memo, flag: memoUpdate.flag, nick: memoUpdate.user_nick, seller: memoUpdate.seller_id },
    { memo: '已下载 待制作', flag: 2, nick: SHOP, seller: '2200002002' });
  const record = await standIn.trade(remarked);
  assert.deepEqual({ memo: record.seller_memo, flag: record.seller_flag }, { memo: '已下载 待制作', flag: 2 });

  // A refund agreed on another of them reaches the service.
  const refunded = (shown[1] || shown[0]).tid;
  const toasts = () => script("return [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim())");
  // The list reloads after the memo update, so the row is opened once it is drawn collapsed.
  const refundButton = await waitFor(`the refund button of ${refunded}`, () => script(`
    const row = document.querySelector('.order-row[data-tid="' + arguments[0] + '"]');
    if (!row || document.querySelector('.el-loading-mask')) return null;
    const button = [...row.querySelectorAll('.order-item-block__refund-agree')].find((b) => b.textContent.trim() === '问题订单，允许退款');
    if (button) return button;
    row.querySelector('.order-row-header__expand.is-collapsed')?.click();
    return null;`, refunded), 20000, 500);
  await press(refundButton);
  await press(await waitFor('the refund confirmation', () => script(
    "return [...document.querySelectorAll('.el-message-box__btns button')].find((b) => b.textContent.trim() === '确定')")));
  await waitFor('the refund toast', async () => (await toasts()).includes('已允许退款'), 20000);
  const refunds = requests('RP_REFUNDS_AGREE');
  assert.deepEqual(refunds.map((r) => r.request.data), [{ trade_id: refunded }]);
  assert.equal(refunds[0].request.token, memoUpdate.token);
  assert.equal((await standIn.trade(refunded)).status, 'TRADE_CLOSED');

  // 6. The download page lists the finished archives as unpacked; deleting one drops it from the ball.
  await script("document.querySelectorAll('.nav_menu_item')[1].click()");
  await waitFor('the download page', () => script("return !!document.querySelector('.download-page')"), 20000);
  await script("document.querySelectorAll('.download-tab')[1].click()");
  const finished = await waitFor('the finished list', async () => {
    const list = await script(`${EVERY_ROW}
      const table = document.querySelector('.download-table');
      return !table ? [] : everyRow(table, (r) => ({
        name: (r.querySelector('.download-open') || {}).textContent, unpacked: !!r.querySelector('.download-unpacked') }))`);
    return list.length === ELIGIBLE.length ? list : null;
  }, 20000);
  assert.deepEqual(finished.filter((r) => !r.unpacked), []);
  const gone = finished[0].name;
  await script(`document.querySelector('.download-table .download-row[data-row-index="0"]')
    .querySelectorAll('button').forEach((b) => { if (b.textContent.trim() === '删除') b.click(); })`);
  await waitFor('the row gone', async () => (await script(`${EVERY_ROW}
    return everyRow(document.querySelector('.download-table'), (r) => r.querySelector('.download-open').textContent)`))
    .length === ELIGIBLE.length - 1);
  const after = await waitFor('the task gone from the ball', async () => {
    const b = await inWindow(floatHandle, BALL_STATE);
    return b.groups[0] && b.groups[0].tasks.length === ELIGIBLE.length - 1 ? b : null;
  }, 20000);
  assert.ok(!after.groups[0].tasks.some(([name]) => name === gone), gone);

  // Throughout: no token in the program's output, and every address of the test build is loopback.
  const addresses = fs.readFileSync(path.join(__dirname, '..', '..', 'web', '.env.test'), 'utf8').match(/https?:\/\/[^/\s"']+/g);
  assert.deepEqual(addresses.filter((a) => !/^https?:\/\/127\.0\.0\.1(:\d+)?$/.test(a)), []);
  assert.doesNotMatch(s.output, SECRET);
  for (const member of ['access_token', 'refresh_token', 'token']) {
    assert.ok(!s.output.includes(readJson('accounts.json').currentAccount[KEY][member]), `the scrambled ${member} in the output`);
  }
  assert.ok(s.consoleCount('开始执行账号') >= 1, 'the console lines reach the output');

  // 7. A restart with the same home finds the accounts, settings, history and the ball's place.
  await inWindow(floatHandle, "document.querySelector('.float-content').click()");
  await waitFor('the ball collapsed', async () => (await inWindow(floatHandle, BALL_STATE)).summary === null);
  await dragBall(300, 200);
  await sleep(500);
  const place = await s.value('plugin:window|outer_position', { label: 'float' });
  await waitFor('the saved place', async () => {
    const text = await inWindow(floatHandle, "return localStorage.getItem('float_ball_window_position')");
    return text && JSON.parse(text).x === place.x && JSON.parse(text).y === place.y;
  });
  const accountsBefore = readText('accounts.json');
  const historyBefore = readJson('download_config.json')[KEY].history.map((entry) => entry.id);
  const firstOutput = s.output;
  keptRoot = s.root;
  await s.stop({ keepRoot: true });
  s = await new PageSession().start({ root: keptRoot, prepare: useFileManager });
  const floatAgain = await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
  await waitFor('the card again', async () => (await cards()).includes(SHOP), 20000);
  await waitFor('the interval on the card', () => script("return document.body.textContent.includes('自动下载间隔: 1分钟')"));
  assert.equal(readText('accounts.json'), accountsBefore);
  assert.deepEqual(readJson('download_config.json')[KEY].history.map((entry) => entry.id), historyBefore);
  assert.equal(await script("return JSON.parse(localStorage.getItem('autoZipLoacl'))[arguments[0]]", KEY), true);
  assert.equal(await script(
    "return document.querySelector('.account-card__unzip .el-switch').classList.contains('is-checked')"), true);
  await waitFor('the ball at its saved place', async () => {
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return at.x === place.x && at.y === place.y;
  });
  // The ball lists the history again, and its tasks open the unpacked folders as before.
  await inWindow(floatAgain, "document.querySelector('.float-content').click()");
  const listed = await waitFor('the history on the ball', async () => {
    const b = await inWindow(floatAgain, BALL_STATE);
    return b.groups.length === 1 && b.groups[0].tasks.length === historyBefore.length ? b : null;
  }, 20000);
  await showsUnpackedFolder(floatAgain, listed.groups[0].tasks[0]);
  await inWindow(floatAgain, "document.querySelector('.float-content').click()");
  await waitFor('the ball collapsed', async () => (await inWindow(floatAgain, BALL_STATE)).summary === null);
  await clickIn('.account-card', '订单管理');
  await waitFor('the main layout', () => script("return location.hash === '#/mainApp'"));
  await script("document.querySelectorAll('.nav_menu_item')[1].click()");
  await waitFor('the download page', () => script("return !!document.querySelector('.download-page')"), 20000);
  await script("document.querySelectorAll('.download-tab')[1].click()");
  await waitFor('the history listed', async () => (await script(`${EVERY_ROW}
    const table = document.querySelector('.download-table');
    return !table ? [] : everyRow(table, (r) => !!r.querySelector('.download-unpacked'))`))
    .filter(Boolean).length === historyBefore.length, 20000);
  assert.doesNotMatch(s.output, SECRET);
  assert.doesNotMatch(firstOutput, SECRET);
});
