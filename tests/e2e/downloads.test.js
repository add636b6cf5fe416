// Downloads from the order page in the test-mode program against the stand-in order service
// (127.0.0.1:9000) and web service: a trade's archive into the default folder, unpacked and
// marked; the folder dialog without a default folder, also once the widget library's layer
// counter has risen past 3100; the spreadsheet of ticked trades; the
// download page's finished tab and its delete; a missing archive; a long buyer name; and no
// token on standard output.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession, EVERY_ROW } = require('./page_harness');
const { StandIn } = require('./stand_in');

const TOKEN = 'stand-in-access-yunzhi-1';
const SECRET = /stand-in-(access|refresh|code)-/;
const ACCOUNT = { nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: TOKEN, expires_in: 7200, lastLoginTime: Date.now() };
const KEY = '云织小铺_tb';
const PACKED = '4012000000000000101';
const TICKED = ['4012000000000000102', '4012000000000000107'];
// Trades added to the fixture: one whose archive the web service does not have, one with a
// buyer name far longer than a file name may be.
const MISSING = '4012000000000000111';
const LONG = '4012000000000000112';
const LONG_NICK = `l**${'长'.repeat(120)}😀`;
// File names leave out the characters Windows refuses, such as the stars of a masked nick.
const FIXTURE = path.join(__dirname, '..', 'support', 'stand_in', 'fixtures', 'orders.json');

let s;
let servers;
let fixtureFolder;
let defaultFolder;
let chosenFolder;

const dataFolder = () => path.join(s.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
const configFile = () => path.join(dataFolder(), 'download_config.json');
const readConfig = () => JSON.parse(fs.readFileSync(configFile(), 'utf8'));
const requests = (command) => servers.orderRequests().filter((r) => r.request.command === command);

function writeFixture() {
  const data = JSON.parse(fs.readFileSync(FIXTURE, 'utf8'));
  const packed = data.trades.find((t) => t.tid === PACKED);
  const copyOf = (tid, changes) => {
    const trade = { ...JSON.parse(JSON.stringify(packed)), tid, ...changes };
    trade.orders = trade.orders.map((order, i) => ({ ...order, oid: `${tid}00${i + 1}`, orderId: `${tid}00${i + 1}` }));
    return trade;
  };
  data.trades.push(copyOf(MISSING, { _no_archive: true }), copyOf(LONG, { buyer_nick: LONG_NICK }));
  fixtureFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-downloads-fixture-'));
  const file = path.join(fixtureFolder, 'orders.json');
  fs.writeFileSync(file, JSON.stringify(data));
  return file;
}

// Changes the account's section of the settings file while no download is running.
function changeSection(changes) {
  const config = readConfig();
  config[KEY] = { ...config[KEY], ...changes };
  fs.writeFileSync(configFile(), JSON.stringify(config, null, 2));
}

before(async () => {
  servers = await new StandIn().start({ fixture: writeFixture() });
  s = await new PageSession().start({
    prepare: (session) => {
      // No file manager on a session bus, and an opener that finds no way to open a folder, as
      // xdg-open on a desktop without one.
      const bin = path.join(session.root, 'bin');
      fs.mkdirSync(bin);
      fs.writeFileSync(path.join(bin, 'xdg-open'),
        '#!/bin/sh\necho "xdg-open: no method available for opening \'$1\'" >&2\nexit 3\n', { mode: 0o755 });
      session.env.PATH = `${bin}:${session.env.PATH}`;
      defaultFolder = path.join(session.env.HOME, '下载', '默认');
      chosenFolder = path.join(session.env.HOME, '下载', '选定');
      fs.mkdirSync(defaultFolder, { recursive: true });
      fs.mkdirSync(chosenFolder, { recursive: true });
      const data = path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
      fs.mkdirSync(data, { recursive: true });
      fs.writeFileSync(path.join(data, 'download_config.json'), JSON.stringify({
        default: {},
        [KEY]: { defaultDownloadPath: defaultFolder, lastDownloadPath: '', history: [] },
      }, null, 2));
    },
  });
  await s.driver.switchTo().window(s.mainHandle);
});
after(async () => {
  if (s && process.env.KVT_E2E_OUTPUT) fs.writeFileSync(process.env.KVT_E2E_OUTPUT, s.output);
  if (s) await s.stop();
  if (servers) await servers.stop();
  if (fixtureFolder) fs.rmSync(fixtureFolder, { recursive: true, force: true });
});

async function openOrderList(autoZip) {
  await s.driver.executeScript(`
    localStorage.setItem('currentAccount', arguments[0]);
    localStorage.setItem('autoZipLoacl', arguments[1]);
    location.hash = '#/mainApp'`, JSON.stringify(ACCOUNT), JSON.stringify({ [KEY]: autoZip }));
  await waitFor('the rows', () => s.driver.executeScript(
    "return document.querySelectorAll('.order-row').length > 0 && !document.querySelector('.el-loading-mask:not([style*=\"display: none\"])')"));
}

const setAutoZip = (on) => s.driver.executeScript("localStorage.setItem('autoZipLoacl', arguments[0])", JSON.stringify({ [KEY]: on }));

function find(css, text, tid) {
  return s.driver.executeScript(`
    const [css, text, tid] = arguments;
    const scope = tid ? document.querySelector('.order-row[data-tid="' + tid + '"]') : document;
    return [...scope.querySelectorAll(css)].find((e) => e.offsetParent !== null && (!text || e.textContent.trim() === text)) || null;`,
  css, text, tid);
}

async function click(css, text, tid) {
  await waitFor('no busy overlay', () => s.driver.executeScript("return !document.querySelector('.el-loading-mask')"));
  if (css.startsWith('.el-message-box')) await s.untilOneMessageBox();
  const element = await waitFor(`${css} "${text || ''}"`, () => find(css, text, tid));
  await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await s.untilClickable(element);
  await element.click();
}

const headerOf = (tid) => s.driver.executeScript(
  "const h = document.querySelector('.order-row[data-tid=\"' + arguments[0] + '\"] .order-row-header'); return h && h.textContent",
  tid);

const dialogShown = () => s.driver.executeScript(
  "return [...document.querySelectorAll('.download-dialog')].some((d) => d.offsetParent !== null)");

const archiveRequests = (tid) => servers.webRequests().filter((r) => r.role === 'api' && r.path === `/zip/${tid}.zip`);

// The download store's records as the page holds them (the download page's rows).
async function finishedRows() {
  return s.driver.executeScript(`${EVERY_ROW}
    const table = document.querySelector('.download-table');
    return table ? everyRow(table, (r) => ({
      name: (r.querySelector('.download-open') || {}).textContent,
      unpacked: !!r.querySelector('.download-unpacked'),
      buttons: [...r.querySelectorAll('button')].map((b) => b.textContent.trim()),
      text: r.textContent })) : [];`);
}

let archiveName;

test('a trade\'s archive goes to the default folder without a dialog, is unpacked, recorded and marked', async () => {
  await openOrderList(true);
  assert.match(await headerOf(PACKED), /图片已打包 \/未下载/);
  await click('.order-row-header__export', '导出图片', PACKED);

  // The archive name starts with the buyer and the trade id; it is unpacked into F/N/N.
  const unpacked = await waitFor('the unpacked folder', () => {
    const names = fs.readdirSync(defaultFolder);
    return names.length === 1 && !names[0].endsWith('.zip') && fs.existsSync(path.join(defaultFolder, names[0], names[0])) ? names[0] : null;
  }, 60000);
  archiveName = unpacked;
  assert.ok(archiveName.startsWith(`t小满_${PACKED}_`), archiveName);
  await waitFor('the archive deleted', () => !fs.existsSync(path.join(defaultFolder, `${archiveName}.zip`)));
  const inner = path.join(defaultFolder, archiveName, archiveName);
  assert.deepEqual(fs.readdirSync(inner).sort(), ['4012000000000000101001', '4012000000000000101002']);
  assert.deepEqual(fs.readdirSync(path.join(inner, '4012000000000000101001')).sort(),
    ['1份_4012000000000000101001_2.jpg', '2份_4012000000000000101001_1.png', '文字.txt']);
  assert.equal(await dialogShown(), false);
  const served = archiveRequests(PACKED);
  assert.ok(served.length >= 1 && served.every((r) => r.status === 200 || r.status === 206), JSON.stringify(served));

  // The history entry carries the account's nick and type only; no token in the file.
  const history = await waitFor('the history entry', () => {
    const entries = readConfig()[KEY].history || [];
    return entries.length === 1 ? entries : null;
  });
  assert.equal(history[0].orderId, PACKED);
  assert.equal(history[0].fileName, `${archiveName}.zip`);
  assert.deepEqual(history[0].userinfo, { nick: '云织小铺', type: 'tb' });
  assert.doesNotMatch(fs.readFileSync(configFile(), 'utf8'), SECRET);

  // The trade is marked at the order service, and its row says so.
  await waitFor('DOWNLOAD_ORDER_PIC', () => requests('DOWNLOAD_ORDER_PIC').length === 1);
  assert.deepEqual(requests('DOWNLOAD_ORDER_PIC')[0].request.data, { tid: PACKED });
  await waitFor('the downloaded header', async () => /图片已打包 \/已下载/.test(await headerOf(PACKED)));
});

test('without a default folder the dialog proposes the last folder and the archive lands there', async () => {
  changeSection({ defaultDownloadPath: '', lastDownloadPath: chosenFolder });
  await setAutoZip(false);
  await click('.order-row-header__export', '导出图片', PACKED);
  await waitFor('the folder dialog', dialogShown);
  const proposed = await s.driver.executeScript(
    "return [...document.querySelectorAll('.download-dialog')].find((d) => d.offsetParent !== null).querySelector('input').value");
  assert.equal(proposed, chosenFolder);
  assert.match(await s.driver.executeScript(
    "return document.querySelector('.download-dialog .download-dialog-single').textContent"), new RegExp(`${PACKED}.*\\.zip$`));
  // The export's busy overlay stays up behind the dialog until it is answered.
  const confirm = await waitFor('the dialog\'s "下载"', () => find('.download-dialog .el-dialog__footer button', '下载'));
  await confirm.click();
  // The switch is off: the archive stays as it is.
  await waitFor('the archive in the chosen folder', () => fs.existsSync(path.join(chosenFolder, `${archiveName}.zip`)), 60000);
  await waitFor('the second history entry', () => (readConfig()[KEY].history || []).length === 2);
  assert.equal(readConfig()[KEY].lastDownloadPath, chosenFolder);
  assert.deepEqual(fs.readdirSync(chosenFolder), [`${archiveName}.zip`]);
  changeSection({ defaultDownloadPath: defaultFolder });
});

test('after more than a thousand layers the folder dialog still opens above the export\'s overlay', async () => {
  changeSection({ defaultDownloadPath: '' });
  // Each warning toast takes the widget library's next layer; more than 1100 of them lift its
  // counter past 3100, as a long day of toasts, overlays and drop-downs does. They come a
  // hundred at a time, each hundred closed with the Escape key before the next.
  for (let round = 0; round < 12; round++) {
    await s.driver.executeScript(`
      const button = document.querySelector('.order-list-page__export-sheets');
      for (let n = 0; n < 100; n++) button.click();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));`);
    await waitFor('the toasts gone', () => s.driver.executeScript("return document.querySelectorAll('.el-message').length === 0"), 30000);
  }
  await click('.order-row-header__export', '导出图片', PACKED);
  await waitFor('the folder dialog', dialogShown);
  const layers = await s.driver.executeScript(`
    const visible = (e) => e.offsetParent !== null || getComputedStyle(e).position === 'fixed';
    const mask = [...document.querySelectorAll('.el-loading-mask')].find(visible);
    const dialog = [...document.querySelectorAll('.download-dialog')].find((d) => d.offsetParent !== null);
    return { overlay: mask && Number(getComputedStyle(mask).zIndex), dialog: Number(getComputedStyle(dialog.closest('.el-overlay')).zIndex) };`);
  // The toasts lifted the library's layer counter past 3100; the page's busy overlay keeps its
  // own layer, under the dialog however high the counter went.
  assert.ok(layers.dialog > 3100, JSON.stringify(layers));
  assert.ok(layers.dialog > layers.overlay, JSON.stringify(layers));
  // The driver's click lands only on an element that nothing covers.
  const cancel = await waitFor('the dialog\'s "取消"', () => find('.download-dialog .el-dialog__footer button', '取消'));
  await cancel.click();
  await waitFor('the dialog and the overlay closed', async () => !(await dialogShown())
    && await s.driver.executeScript("return !document.querySelector('.el-loading-mask')"), 20000);
  changeSection({ defaultDownloadPath: defaultFolder });
});

test('"导出勾选表格" downloads the spreadsheet of the ticked trades and marks exactly them', async () => {
  for (const tid of TICKED) await click('.order-row-header__check', '', tid);
  await click('.order-list-page__export-sheets', '导出勾选表格');
  const sheet = await waitFor('the spreadsheet', () =>
    fs.readdirSync(defaultFolder).find((name) => name.endsWith('.xlsx')), 60000);
  assert.equal(fs.readFileSync(path.join(defaultFolder, sheet)).subarray(0, 2).toString(), 'PK');
  assert.deepEqual(requests('SELLER_EXPORT_KVT_MEMO').at(-1).request.data, { tid_list: TICKED });
  await waitFor('SELLER_SAVE_EXPORTMEMO', () => requests('SELLER_SAVE_EXPORTMEMO').length === 1);
  assert.deepEqual(requests('SELLER_SAVE_EXPORTMEMO')[0].request.data, { tid_list: TICKED });
  for (const tid of TICKED) assert.equal((await servers.trade(tid)).exportmemo, true);
  await waitFor('the third history entry', () => (readConfig()[KEY].history || []).length === 3);
});

test('a missing archive ends in the finished list without " 打开 "', async () => {
  await setAutoZip(true);
  await click('.order-row-header__export', '导出图片', MISSING);
  await waitFor('the refused archive request', () => archiveRequests(MISSING).some((r) => r.status === 404), 60000);
  await sleep(1000);
  assert.equal(requests('DOWNLOAD_ORDER_PIC').filter((r) => r.request.data.tid === MISSING).length, 0);
  assert.ok(!fs.readdirSync(defaultFolder).some((name) => name.includes(MISSING)), fs.readdirSync(defaultFolder).join());
});

test('a long buyer name gives file names of at most 255 bytes', async () => {
  await click('.order-row-header__export', '导出图片', LONG);
  const unpacked = await waitFor('the unpacked long-named folder', () => {
    const name = fs.readdirSync(defaultFolder).find((n) => n.includes('长长长'));
    return name && !name.endsWith('.zip') && fs.existsSync(path.join(defaultFolder, name, name)) ? name : null;
  }, 60000);
  await waitFor('the long archive deleted', () => !fs.readdirSync(defaultFolder).some((n) => n.includes('长长长') && n.endsWith('.zip')));
  assert.ok(Buffer.byteLength(`${unpacked}.zip`) <= 255, `${Buffer.byteLength(unpacked)} bytes`);
  assert.ok(unpacked.startsWith('l长长长'), unpacked);
  assert.ok(!unpacked.includes(LONG), 'the name was cut before the trade id');
  const history = readConfig()[KEY].history;
  assert.ok(Buffer.byteLength(history[0].fileName) <= 255, history[0].fileName);
});

test('the download page lists the finished archive as unpacked and " 删除 " removes it', async () => {
  await click('.nav_menu_item', '下载列表');
  await click('.download-tab', `已完成 (5)`);
  const rows = await waitFor('the finished rows', async () => {
    const shown = await finishedRows();
    return shown.length === 5 ? shown : null;
  });
  const first = rows.find((r) => r.name === `${archiveName}.zip` && r.unpacked);
  assert.ok(first, JSON.stringify(rows));
  assert.ok(first.buttons.includes('打开'), JSON.stringify(first));
  // The one from the chosen folder was not unpacked; the missing archive failed.
  assert.ok(rows.some((r) => r.name === `${archiveName}.zip` && !r.unpacked), JSON.stringify(rows));
  const failed = rows.find((r) => r.text.includes(MISSING));
  assert.ok(failed, JSON.stringify(rows));
  assert.ok(!failed.buttons.includes('打开'), JSON.stringify(failed));

  // " 打开 " with no way to open the folder says so.
  await s.driver.executeScript(`
    const row = [...document.querySelectorAll('.download-row')].find((r) => r.offsetParent !== null
      && r.querySelector('.download-unpacked') && r.querySelector('.download-open').textContent === arguments[0]);
    [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === '打开').click();`, `${archiveName}.zip`);
  const refused = await waitFor('the error toast', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.el-message--error .el-message__content')].map((e) => e.textContent.trim())" +
    ".find((t) => t.startsWith('打开文件失败: ')) || null"), 15000);
  assert.match(refused, /^打开文件失败: 执行命令失败: xdg-open: no method available for opening '.+'$/);

  const before = readConfig()[KEY].history;
  const unpackedId = before.find((e) => e.savePath === defaultFolder && e.fileName === `${archiveName}.zip`).id;
  await s.driver.executeScript(`
    const row = [...document.querySelectorAll('.download-row')].find((r) => r.offsetParent !== null
      && r.querySelector('.download-unpacked') && r.querySelector('.download-open').textContent === arguments[0]);
    [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === '删除').click();`, `${archiveName}.zip`);
  await waitFor('the row gone', async () => (await finishedRows()).length === 4);
  assert.ok(!(await finishedRows()).some((r) => r.name === `${archiveName}.zip` && r.unpacked));
  await waitFor('the entry gone from the file', () => !readConfig()[KEY].history.some((e) => e.id === unpackedId));
  assert.equal(readConfig()[KEY].history.length, before.length - 1);
});

test('" 删除选中记录 " drops the ticked record and " 清空全部记录 " keeps only the failed one', async () => {
  const sheetId = readConfig()[KEY].history.find((e) => e.fileName.endsWith('.xlsx')).id;
  const tick = await s.driver.executeScript(`
    const row = [...document.querySelectorAll('.download-row')].find((r) => r.offsetParent !== null
      && (r.querySelector('.download-open') || {}).textContent.endsWith('.xlsx'));
    return row.querySelector('.el-checkbox');`);
  await tick.click();
  await click('.download-actions button', '删除选中记录 (1)');
  await click('.el-message-box__btns button', '确定');
  await waitFor('the ticked row gone', async () => (await finishedRows()).length === 3);
  assert.ok(!(await finishedRows()).some((r) => r.name.endsWith('.xlsx')));
  await waitFor('its entry gone from the file', () => !readConfig()[KEY].history.some((e) => e.id === sheetId));
  assert.equal(readConfig()[KEY].history.length, 2);

  await click('.download-actions button', '清空全部记录');
  await click('.el-message-box__btns button', '确定');
  await waitFor('only the failed row left', async () => {
    const rows = await finishedRows();
    return rows.length === 1 && rows[0].text.includes(MISSING);
  });
  await waitFor('an empty history', () => readConfig()[KEY].history.length === 0);
});

test('no token reaches standard output', () => {
  assert.ok(s.output.includes('CONSOLE LOG'), 'the page wrote console lines');
  assert.doesNotMatch(s.output, SECRET);
});
