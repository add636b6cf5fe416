// The seller's own requests of the order list while the picture lists of the page before are
// still loading, in the real test-mode program against the stand-in services: from the click to
// the request's arrival at the order service, for "查询", a page change, a return to the order
// list from the download list, and the eye (KVT_ORDER_OAID), at 15, 50 and 100 rows of 3
// customised sub-orders each. The stand-in answers at once, so every exchange takes the bridge's
// own floor. Afterwards every picture of the shown page must still have loaded. Prints figures;
// asserts nothing about them.
//   bench/web/run.sh order_requests    (needs a build: scripts/build)
//   BENCH_SIZES=15,50 BENCH_ROUNDS=3 choose the page sizes and the clicks per figure.
'use strict';
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { benchFixture } = require('./fixture');

const SIZES = (process.env.BENCH_SIZES ?? '15,50,100').split(',').map(Number);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const TRADES = 2 * Math.max(...SIZES);
const SUB_ORDERS = 3;
const TOKEN = 'stand-in-access-yunzhi-1';

let s;
let servers;

const commandsSince = (command, since) =>
  servers.orderRequests().filter((r) => r.request.command === command && r.time >= since);

function lastListRequest() {
  const loads = servers.orderRequests().filter((r) => r.request.command === 'GET_TRADES_SOLD_NEW');
  return loads[loads.length - 1];
}

const rowCount = () => s.driver.executeScript("return document.querySelectorAll('.order-row').length");
const overlayShown = () => s.driver.executeScript("return !!document.querySelector('.el-loading-mask')");

async function rowsShown(count) {
  await waitFor(`${count} rows`, async () => (await rowCount()) === count && !(await overlayShown()), 120000, 50);
}

// The page's picture lists have begun to arrive at the service and more are to come.
async function picturesLoading(count) {
  await waitFor('picture lists under way', async () => {
    const since = lastListRequest().time;
    const lists = commandsSince('TRADE_IMG_LIST', since).length;
    if (lists >= count * SUB_ORDERS) {
      console.log('    (the picture lists of the page were all answered before this click)');
      return true;
    }
    return lists >= 2;
  }, 120000, 50);
}

// Clicks the element the script returns (in the page, at once) and gives the click's time.
async function clickAt(finder, ...args) {
  const at = await s.driver.executeScript(`
    const element = (() => { ${finder} })();
    if (!element) return null;
    const at = Date.now();
    element.click();
    return at;`, ...args);
  if (at === null) throw new Error(`nothing to click: ${finder}`);
  return at;
}

async function arrival(command, since) {
  const request = await waitFor(`${command} at the service`, () => commandsSince(command, since)[0] ?? null, 120000, 20);
  return request.time - since;
}

async function choosePageSize(size) {
  const chooser = await s.driver.executeScript("return document.querySelector('.el-pagination__sizes .el-select__wrapper')");
  await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", chooser);
  await chooser.click();
  const option = await waitFor(`the ${size} option`, () => s.driver.executeScript(
    "return [...document.querySelectorAll('.el-select-dropdown__item')].find((e) => e.textContent.trim() === arguments[0] && e.offsetParent) || null",
    `${size}条/页`));
  await sleep(300);
  await option.click();
  await rowsShown(size);
}

const QUERY_BUTTON = "return [...document.querySelectorAll('.order-filter-bar button')].find((b) => b.textContent.trim() === '查询')";
const MENU_ITEM = "return [...document.querySelectorAll('.nav_menu_item')].find((e) => e.textContent.trim() === arguments[0])";

async function measure(size) {
  const figures = { 查询: [], 换页: [], 返回订单列表: [], 眼睛: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await picturesLoading(size);
    const at = await clickAt(QUERY_BUTTON);
    figures['查询'].push(await arrival('GET_TRADES_SOLD_NEW', at));
    await rowsShown(size);
  }
  for (let round = 0; round < ROUNDS; round++) {
    await picturesLoading(size);
    const at = await clickAt(`return document.querySelector(arguments[0])`, round % 2 === 0 ? '.el-pagination .btn-next' : '.el-pagination .btn-prev');
    figures['换页'].push(await arrival('GET_TRADES_SOLD_NEW', at));
    await rowsShown(size);
  }
  for (let round = 0; round < ROUNDS; round++) {
    await picturesLoading(size);
    await s.driver.executeScript("document.querySelectorAll('.order-row-header__expand')[arguments[0]].click()", round);
    const eye = await waitFor('the eye', () => s.driver.executeScript(
      "return document.querySelectorAll('.order-row')[arguments[0]].querySelector('.order-receiver-line__eye.is-open')", round));
    await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", eye);
    const at = await clickAt("return document.querySelectorAll('.order-row')[arguments[0]].querySelector('.order-receiver-line__eye.is-open')", round);
    figures['眼睛'].push(await arrival('KVT_ORDER_OAID', at));
    await waitFor('the eye answered', async () => !(await overlayShown()), 120000, 50);
  }
  const allPictures = await everyPictureLoaded(size);
  for (let round = 0; round < ROUNDS; round++) {
    // A fresh page of this size, whose picture lists are then loading.
    if ((await rowCount()) !== size) await choosePageSize(size);
    else {
      await clickAt(QUERY_BUTTON);
      await rowsShown(size);
    }
    await picturesLoading(size);
    await clickAt(MENU_ITEM, '下载列表');
    await waitFor('the download list', () => s.driver.executeScript(
      "return document.querySelector('.nav_memu_active')?.textContent.trim() === '下载列表'"), 60000, 20);
    const at = await clickAt(MENU_ITEM, '订单管理');
    figures['返回订单列表'].push(await arrival('GET_TRADES_SOLD_NEW', at));
    await rowsShown(15);
  }
  return { figures, allPictures };
}

// Waits until the shown page's picture lists were all answered, then opens every row and counts
// the tiles and the placeholders still waiting.
async function everyPictureLoaded(size) {
  const since = lastListRequest().time;
  const expected = size * SUB_ORDERS;
  const started = Date.now();
  await waitFor('every picture list of the page', () => commandsSince('TRADE_IMG_LIST', since).length >= expected, 600000, 250);
  const state = await waitFor('the tiles', async () => {
    const result = await s.driver.executeAsyncScript(`
      const done = arguments[0];
      for (const control of document.querySelectorAll('.order-row-header__expand.is-collapsed')) control.click();
      requestAnimationFrame(() => setTimeout(() => done({
        placeholders: document.querySelectorAll('.order-item-block__placeholder').length,
        blocks: document.querySelectorAll('.order-item-block').length,
        tiles: document.querySelectorAll('.order-picture-tile').length,
      }), 0));`);
    return result.placeholders === 0 && result.blocks === expected ? result : null;
  }, 60000, 250).catch(() => null);
  // Collapsed again, so that the next clicks find the rows as a seller does.
  await s.driver.executeScript("for (const control of document.querySelectorAll('.order-row-header__expand:not(.is-collapsed)')) control.click()");
  return { ok: state !== null, ...(state ?? {}), lists: commandsSince('TRADE_IMG_LIST', since).length, seconds: (Date.now() - started) / 1000 };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${(median / 1000).toFixed(2)} s, worst ${(sorted[sorted.length - 1] / 1000).toFixed(2)} s (${sorted.map((v) => v.toFixed(0)).join(', ')} ms)`;
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  servers = await new StandIn().start({ fixture: benchFixture({ trades: TRADES, subOrders: SUB_ORDERS, tidPrefix: '5013' }) });
  s = await new PageSession().start();
  try {
    await s.driver.switchTo().window(s.mainHandle);
    await s.driver.executeScript(`
      localStorage.setItem('currentAccount', JSON.stringify({ nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: '${TOKEN}' }));
      location.hash = '#/mainApp';`);
    await rowsShown(15);
    console.log(`order list requests while the page before still loads its picture lists (${SUB_ORDERS} customised sub-orders a row, stand-in answering at once; goal ≤ 0.5 s)`);
    for (const size of SIZES) {
      if ((await rowCount()) !== size) await choosePageSize(size);
      const { figures, allPictures } = await measure(size);
      console.log(`  ${size} rows:`);
      for (const [name, values] of Object.entries(figures)) console.log(`    click → request at the service, ${name}: ${summary(values)}`);
      console.log(`    every picture of the page loaded: ${allPictures.ok} (${allPictures.lists} picture lists answered, ${allPictures.tiles ?? 0} tiles, ` +
        `${allPictures.placeholders ?? '?'} placeholders left, ${allPictures.seconds.toFixed(1)} s after the last figure)`);
    }
    console.log(`  stdout carries the token: ${s.output.includes(TOKEN)}`);
  } finally {
    await s.stop();
    await servers.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
