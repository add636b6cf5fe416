// Automatic downloads when things fail, in the real program against the stand-in order and web
// services, on a 1-minute interval with auto-unzip on: a pass whose first page cannot be fetched
// ends as one without orders and the countdown goes on; with the archive server refusing, every
// record ends in Error and is listed as failed, and the next pass queues its trade again; with
// corrupt archives the seller is told, the archives stay and " 打开 " shows them; no task record
// of the native side carries a token.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession, EVERY_ROW } = require('./page_harness');
const { StandIn } = require('./stand_in');
const { FileManager } = require('./file_manager');

const { KEY, ORIGINAL, LINK, eligibleTrades, dataFolder, prepareAutoDownloads } = require('./pass_shop');
const COPIES = 20;
const ELIGIBLE = eligibleTrades(COPIES);
const SECRET = /stand-in-(access|refresh|code)/;
const PASS_LIMIT_MS = 150000;

let standIn;
let fileManager;
let s;
let folder;

const readConfig = () => JSON.parse(fs.readFileSync(path.join(dataFolder(s), 'download_config.json'), 'utf8'));
const requests = (command) => standIn.orderRequests().filter((r) => r.request.command === command || r.request.action === command);
const firstPages = () => requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_no === 1 && r.request.data.page_size === 50);
const archiveRequests = () => standIn.webRequests().filter((r) => r.role === 'api' && r.path.startsWith('/zip/'));
const script = (text, ...args) => s.driver.executeScript(text, ...args);
// Every toast the page has shown since watchToasts(), also those already gone.
const watchToasts = () => script(`
  window.kvtToasts = [];
  const note = () => {
    for (const m of document.querySelectorAll('.el-message')) {
      const text = m.textContent.trim();
      if (!window.kvtToasts.includes(text)) window.kvtToasts.push(text);
    }
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true });`);
const toasts = () => script('return window.kvtToasts');

// The rows of the download page's open tab.
const rows = () => script(`${EVERY_ROW}
  const table = document.querySelector('.download-table');
  return !table ? [] : everyRow(table, (r) => ({
    name: (r.querySelector('.download-open') || r.querySelector('.download-name') || {}).textContent,
    badge: (r.querySelector('.download-badge') || {}).textContent,
    failedBar: !!r.querySelector('.el-progress.is-exception'),
    unpacked: !!r.querySelector('.download-unpacked'),
    buttons: [...r.querySelectorAll('button')].map((b) => b.textContent.trim()),
    text: r.textContent }));`);

async function openFinishedTab() {
  await script("[...document.querySelectorAll('.nav_menu_item')].find((e) => e.textContent.trim() === '下载列表').click()");
  await waitFor('the download page', () => script("return !!document.querySelector('.download-page')"), 20000);
  await script("document.querySelectorAll('.download-tab')[1].click()");
}

// Every native task of the trades' archives, by trade id.
async function nativeTasks() {
  const tasks = await s.value('get_download_tasks');
  const byTrade = new Map();
  for (const task of tasks) {
    const tid = (task.url.match(/\/zip\/([^/]+)\.zip$/) || [])[1];
    if (tid) byTrade.set(tid, [...(byTrade.get(tid) || []), task]);
  }
  return { tasks, byTrade };
}

function assertNoTokens(tasks) {
  assert.doesNotMatch(JSON.stringify(tasks), SECRET);
  for (const task of tasks) assert.deepEqual(Object.keys(task.userinfo || {}).sort(), ['nick', 'type'], JSON.stringify(task.userinfo));
}

before(async () => {
  standIn = await new StandIn().start({ orderPort: 9000, webPorts: 'env', copies: { [ORIGINAL]: COPIES } });
  fileManager = await new FileManager().start();
  s = await new PageSession().start({
    prepare: (session) => {
      session.env.DBUS_SESSION_BUS_ADDRESS = fileManager.address;
      folder = prepareAutoDownloads(session, 1);
    },
  });
  await s.driver.switchTo().window(s.mainHandle);
});

after(async () => {
  if (s && process.env.KVT_E2E_OUTPUT) fs.writeFileSync(process.env.KVT_E2E_OUTPUT, s.output);
  if (s) await s.stop();
  if (standIn) await standIn.stop();
  if (fileManager) await fileManager.stop();
});

test('a pass whose first page cannot be fetched ends without orders; the countdown goes on and the next pass runs', async () => {
  // Authorising the shop sets up its timer with the prepared settings.
  assert.equal(await s.secondStart([LINK]), 0);
  await waitFor('the countdown on the card', () => script(
    "return [...document.querySelectorAll('.account-card__countdown')].some((c) => /秒/.test(c.textContent))"), 30000);
  await script("localStorage.setItem('autoZipLoacl', arguments[0])", JSON.stringify({ [KEY]: true }));
  // The pass's connection cannot be made: its first exchange gets no answer within its 10 s.
  const knobAt = Date.now();
  await standIn.setKnobs({ connect: { silent: true, times: 1 } });

  const unanswered = await waitFor('the first pass\'s connect', () =>
    requests('connect').find((r) => r.time >= knobAt), PASS_LIMIT_MS, 500);
  const failedAt = unanswered.time;
  // Once that exchange has failed, the countdown starts again from the pass instead of staying overdue.
  await sleep(15000);
  assert.equal(firstPages().length, 0);
  const countdown = await script("return document.querySelector('.account-card__countdown').textContent");
  assert.doesNotMatch(countdown, /即将执行/);
  assert.match(countdown, /^\((\d+分)?\d+秒\)$/);

  // The next pass runs a minute later and reads the first page.
  await standIn.setArchives('refuse');
  await waitFor('the next pass\'s first page', () => firstPages().length >= 1, PASS_LIMIT_MS, 500);
  const gap = firstPages()[0].time - failedAt;
  assert.ok(gap > 30000 && gap < 120000, `${gap} ms between the passes`);
});

test('with the archive server refusing, every record ends in Error, is listed as failed, and the next pass queues it again', async () => {
  await waitFor('every archive refused', () => archiveRequests().filter((r) => r.status === 0).length >= ELIGIBLE.length, 60000, 500);
  // Corrupt archives from now on, for the pass after this one.
  await standIn.setArchives('corrupt');
  await script("[...document.querySelectorAll('.account-card button, .account-card span')].find((e) => e.textContent.trim() === '订单管理').click()");
  await waitFor('the main layout', () => script("return location.hash === '#/mainApp'"), 20000);
  await openFinishedTab();
  await watchToasts();
  const failed = await waitFor('every record in the finished tab', async () => {
    const shown = await rows();
    return shown.length === ELIGIBLE.length ? shown : null;
  }, 30000).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await rows())}`);
  });
  for (const tid of ELIGIBLE) {
    const row = failed.find((r) => r.text.includes(`_${tid}_`) || r.name.includes(`_${tid}.`));
    assert.ok(row, `${tid}: ${JSON.stringify(failed.map((r) => r.name))}`);
    assert.equal(row.badge, '下载失败');
    assert.ok(row.failedBar, JSON.stringify(row));
    assert.ok(!row.buttons.includes('打开'), JSON.stringify(row));
    assert.ok(row.buttons.includes('删除'), JSON.stringify(row));
  }
  // No record stayed unreported: the running tab is empty.
  await script("document.querySelectorAll('.download-tab')[0].click()");
  assert.match(await script("return document.querySelector('.download-tabs').textContent"), new RegExp(`下载中 \\(0\\).*已完成 \\(${ELIGIBLE.length}\\)`));
  const { tasks, byTrade } = await nativeTasks();
  assert.deepEqual([...byTrade.keys()].sort(), [...ELIGIBLE].sort());
  assert.ok(tasks.every((t) => typeof t.status === 'object' && 'Error' in t.status), JSON.stringify(tasks.map((t) => t.status)));
  assertNoTokens(tasks);

  // The next pass queues every trade again.
  await waitFor('every trade queued again', async () => {
    const again = (await nativeTasks()).byTrade;
    return ELIGIBLE.every((tid) => (again.get(tid) || []).length === 2);
  }, PASS_LIMIT_MS, 1000);
});

test('a corrupt archive with auto-unzip on: the seller is told, the archive stays and " 打开 " shows it', async () => {
  let told = [];
  await waitFor('a toast for every failed unpacking', async () => {
    told = (await toasts()).filter((text) => /无效的ZIP文件格式/.test(text));
    return ELIGIBLE.every((tid) => told.some((text) => text.includes(`_${tid}`)));
  }, 60000, 500).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(told)}`);
  });
  assert.ok(told.every((text) => /\.zip/.test(text)), JSON.stringify(told));

  // The archives stay where they landed, and nothing was unpacked beside them.
  const kept = (await nativeTasks()).tasks.filter((t) => t.status === 'Completed').map((t) => t.file_path);
  assert.equal(kept.length, ELIGIBLE.length);
  for (const file of kept) assert.ok(fs.statSync(file).isFile(), file);
  const names = fs.readdirSync(folder);
  assert.deepEqual(names.filter((name) => fs.statSync(path.join(folder, name)).isDirectory()), []);
  // The history says they were not unpacked, and holds no token.
  const history = await waitFor('the history entries', () => {
    const entries = readConfig()[KEY].history || [];
    return entries.length === ELIGIBLE.length && entries.every((e) => e.autoZip === false) ? entries : null;
  }, 30000).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify((readConfig()[KEY].history || []).map((e) => e.autoZip))}`);
  });
  assert.doesNotMatch(JSON.stringify(history), SECRET);

  // The download page: the completed archives without "已自动解压缩", the failed ones still listed.
  await openFinishedTab();
  const shown = await waitFor('both passes in the finished tab', async () => {
    const list = await rows();
    return list.length === 2 * ELIGIBLE.length ? list : null;
  }, 30000);
  const completed = shown.filter((r) => r.badge !== '下载失败');
  assert.equal(completed.length, ELIGIBLE.length);
  assert.ok(completed.every((r) => !r.unpacked && r.buttons.includes('打开')), JSON.stringify(completed));

  // " 打开 " shows the archive that was kept.
  const first = completed[0].name;
  assert.ok(names.includes(first), `${first} not in ${names.join(' | ')}`);
  const before = fileManager.calls().length;
  await script(`
    const row = [...document.querySelectorAll('.download-row')].find((r) => r.offsetParent !== null
      && (r.querySelector('.download-open') || {}).textContent === arguments[0] && !r.querySelector('.download-badge'));
    [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === '打开').click();`, first);
  await waitFor('the file manager asked', () => fileManager.calls().length > before, 20000);
  assert.deepEqual(fileManager.calls().slice(before), [{ method: 'ShowItems', paths: [fs.realpathSync(path.join(folder, first))] }]);
  assert.ok(!(await toasts()).some((text) => text.includes('打开文件失败')));

  const { tasks } = await nativeTasks();
  assertNoTokens(tasks);
  assert.doesNotMatch(s.output, SECRET);
});
