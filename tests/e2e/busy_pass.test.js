// An automatic pass at a real day's scale in the real program: over 300 eligible trades with the
// order service answering every request late, so that the marks of the finished archives queue
// up. A "查询" clicked while they are being sent must reach the service before the marks still
// waiting, and every trade is still marked once.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const { SHOP, KEY, ORIGINAL, LINK, eligibleTrades } = require('./pass_shop');
const COPIES = 320;
const ELIGIBLE = eligibleTrades(COPIES);
const SECRET = /stand-in-(access|refresh|code)/;
const DELAY_MS = 100;

let standIn;
let s;

const dataFolder = (session) => path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
const requests = (command) => standIn.orderRequests().filter((r) => r.request.command === command);
const script = (text, ...args) => s.driver.executeScript(text, ...args);
// The order page's own loads (the pass reads its pages 50 at a time).
const sellerLoads = () => requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_size !== 50);

before(async () => {
  standIn = await new StandIn().start({
    orderPort: 9000, webPorts: 'env', copies: { [ORIGINAL]: COPIES }, knobs: { '*': { delay_ms: DELAY_MS } } });
});

after(async () => {
  if (s) await s.stop();
  if (standIn) await standIn.stop();
});

test('a 查询 during a pass\'s marks goes ahead of the marks still waiting; every trade is marked once', async () => {
  let folder;
  s = await new PageSession().start({
    prepare: (session) => {
      folder = path.join(session.env.HOME, 'Downloads');
      fs.mkdirSync(folder);
      fs.mkdirSync(dataFolder(session), { recursive: true });
      fs.writeFileSync(path.join(dataFolder(session), 'download_config.json'), JSON.stringify({
        default: {}, [KEY]: { defaultDownloadPath: folder, autoDownloadEnabled: true, refreshInterval: 1 } }, null, 2));
    },
  });
  await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
  // The archives stay as they are, so that the marks follow the downloads closely.
  await script("localStorage.setItem('autoZipLoacl', JSON.stringify({ [arguments[0]]: false }))", KEY);
  assert.equal(await s.secondStart([LINK]), 0);
  await waitFor('the card', () => script(
    "return [...document.querySelectorAll('.account-card__nick')].some((n) => n.textContent === arguments[0])", SHOP), 20000);

  // The order page, as the seller opens it while the pass comes.
  await script("[...document.querySelectorAll('.account-card button')].find((e) => e.textContent.trim() === '订单管理').click()");
  await waitFor('the order rows', () => script("return document.querySelectorAll('.order-row').length > 0"), 60000);

  // A minute later the pass reads its pages and queues the archives; the marks follow them.
  await waitFor('the marks under way', () => requests('DOWNLOAD_ORDER_PIC').length >= 20, 240000, 200);
  const marksBefore = requests('DOWNLOAD_ORDER_PIC').length;
  const loadsBefore = sellerLoads().length;
  const clickedAt = await script(`
    const button = [...document.querySelectorAll('.order-filter-bar button')].find((b) => b.textContent.trim() === '查询');
    const at = Date.now();
    button.click();
    return at;`);
  const isSellerLoad = (r) => r.request.command === 'GET_TRADES_SOLD_NEW' && r.request.data.page_size !== 50;
  const query = await waitFor('the query at the service', () => sellerLoads()[loadsBefore] ?? null, 120000, 50);
  const log = standIn.orderRequests();
  const queryAt = log.findIndex((r, i) => isSellerLoad(r) && log.slice(0, i).filter(isSellerLoad).length === loadsBefore);
  const marksAhead = log.slice(0, queryAt).filter((r) => r.request.command === 'DOWNLOAD_ORDER_PIC').length;
  // The one mark on the wire at the click, and one more for a click that came as it was answered.
  assert.ok(marksAhead - marksBefore <= 2, `${marksAhead - marksBefore} marks went ahead of the click`);
  assert.ok(query.time - clickedAt < 10 * DELAY_MS + 5000, `the query arrived ${query.time - clickedAt} ms after the click`);

  await waitFor('every trade marked', () => requests('DOWNLOAD_ORDER_PIC').length >= ELIGIBLE.length, 400000, 1000);
  const marks = requests('DOWNLOAD_ORDER_PIC');
  assert.ok(marks.some((r) => r.time > query.time), 'the click came before the last mark');
  await sleep(2000);
  const marked = requests('DOWNLOAD_ORDER_PIC').map((r) => String(r.request.data.tid));
  assert.deepEqual([...marked].sort(), [...ELIGIBLE].sort());
  // Each archive downloaded once: a second request for one is only ever a resume of the first.
  const fetched = standIn.webRequests().filter((r) => r.role === 'api' && r.path.startsWith('/zip/'));
  const seen = new Set();
  const again = fetched.filter((r) => seen.has(r.path) || !seen.add(r.path));
  assert.deepEqual([...seen].sort(), ELIGIBLE.map((tid) => `/zip/${tid}.zip`).sort());
  const tidOf = (r) => r.path.slice('/zip/'.length, -'.zip'.length);
  const story = again.slice(0, 5).map((r) => ({
    tid: tidOf(r),
    fetched: fetched.filter((f) => f.path === r.path).map((f) => f.time),
    marked: requests('DOWNLOAD_ORDER_PIC').filter((m) => String(m.request.data.tid) === tidOf(r)).map((m) => m.time),
  }));
  const pages = requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_size === 50).map((r) => [r.request.data.page_no, r.time]);
  const lines = again.length ? s.output.split('\n').filter((l) => /Error|失败|错误|error/.test(l)).slice(-12).map((l) => l.slice(0, 400)) : [];
  assert.deepEqual(again.filter((r) => !r.range), [], JSON.stringify({ story, pages, lines }, null, 1));
  const names = fs.readdirSync(folder);
  assert.equal(names.length, ELIGIBLE.length, names.filter((n) => /\(\d+\)/.test(n)).join(' '));
  // One connect for the marks' connection record, however many marks waited for it.
  const connects = standIn.orderLog().filter((r) => r.request?.action === 'connect').length;
  assert.ok(connects <= 4, `${connects} connect exchanges`);
  assert.doesNotMatch(s.output, SECRET);
});
