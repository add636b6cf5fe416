// A seller at work during an automatic pass at a real day's scale, in the real test-mode program
// against the stand-in services: PASS_TRADES eligible trades (375 by default), the order service
// answering every request DELAY_MS late plus up to JITTER_MS more (150 + 0–50 by default), a pass
// every minute. While the pass's pages, archives and marks go on, the seller clicks "查询", the
// pager and "订单确认并备注" in turn every CLICK_GAP_MS; printed: click → the request's arrival at
// the service per kind of click (goal ≤ 0.75 s), whether every eligible trade was fetched and marked
// once, how far each later pass's first page left from its minute (goal ≤ 2 s), and, for a
// 100-trade page shown during the marks, rows drawn → the picture lists of the rows in view
// answered (goal ≤ 1.5 s). Prints figures; asserts nothing about them.
//   bench/web/run.sh busy_pass    (needs a build: scripts/build)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');

const PASS_TRADES = Number(process.env.PASS_TRADES ?? 375);
const DELAY_MS = Number(process.env.DELAY_MS ?? 150);
const JITTER_MS = Number(process.env.JITTER_MS ?? 50);
const CLICK_GAP_MS = Number(process.env.CLICK_GAP_MS ?? 3000);
const PASSES = Number(process.env.PASSES ?? 3);
const { SHOP, KEY, ORIGINAL, LINK, eligibleTrades } = require('../../tests/e2e/pass_shop');
const ELIGIBLE = eligibleTrades(PASS_TRADES - 1);
const SECRET = /stand-in-(access|refresh|code)/;

let s;
let servers;

const script = (text, ...args) => s.driver.executeScript(text, ...args);
const requests = (command) => servers.orderRequests().filter((r) => r.request.command === command);
const passPages = () => requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_size === 50);
const sellerLoads = () => requests('GET_TRADES_SOLD_NEW').filter((r) => r.request.data.page_size !== 50);
const overlayShown = () => script("return !!document.querySelector('.el-loading-mask')");

async function rowsShown(count) {
  return waitFor(`${count} rows`, async () => {
    const at = await script(
      "return document.querySelectorAll('.order-row').length === arguments[0] && !document.querySelector('.el-loading-mask') ? Date.now() : null", count);
    return at;
  }, 120000, 20);
}

async function clickAt(finder, ...args) {
  const at = await script(`
    const element = (() => { ${finder} })();
    if (!element) return null;
    const at = Date.now();
    element.click();
    return at;`, ...args);
  if (at === null) throw new Error(`nothing to click: ${finder}`);
  return at;
}

async function arrival(list, before, at) {
  const request = await waitFor('the request at the service', () => list()[before] ?? null, 180000, 20);
  return request.time - at;
}

const QUERY_BUTTON = "return [...document.querySelectorAll('.order-filter-bar button')].find((b) => b.textContent.trim() === '查询')";

const CLICKS = {
  async 查询() {
    const before = sellerLoads().length;
    const at = await clickAt(QUERY_BUTTON);
    const took = await arrival(sellerLoads, before, at);
    await rowsShown(await script("return document.querySelectorAll('.order-row').length"));
    return took;
  },
  async 换页() {
    const before = sellerLoads().length;
    const next = await script("return !document.querySelector('.el-pagination .btn-next').disabled");
    const at = await clickAt('return document.querySelector(arguments[0])', next ? '.el-pagination .btn-next' : '.el-pagination .btn-prev');
    const took = await arrival(sellerLoads, before, at);
    await waitFor('the page', async () => !(await overlayShown()), 180000, 20);
    return took;
  },
  async 订单确认并备注() {
    await script(`
      const row = document.querySelector('.order-row');
      const expand = row.querySelector('.order-row-header__expand.is-collapsed');
      if (expand) expand.click();`);
    const button = "return document.querySelector('.order-row .order-item-block__remark')";
    await waitFor('the remark button', () => script(button), 30000, 20);
    const before = requests('KVT_GET_SELLER_FLAG').length;
    const at = await clickAt(button);
    const took = await arrival(() => requests('KVT_GET_SELLER_FLAG'), before, at);
    await waitFor('the remark dialog', () => script("return document.querySelector('.remark-modal__cancel')"), 180000, 20);
    await script("document.querySelector('.remark-modal__cancel').click()");
    return took;
  },
};

// The picture lists of the rows in view of a freshly drawn page: rows drawn → the last of them
// answered (its arrival at the service plus the service's delay).
async function firstScreenPictures() {
  const chooser = await script("return document.querySelector('.el-pagination__sizes .el-select__wrapper')");
  await script("arguments[0].scrollIntoView({ block: 'center' })", chooser);
  await chooser.click();
  const option = await waitFor('the 100 option', () => script(
    "return [...document.querySelectorAll('.el-select-dropdown__item')].find((e) => e.textContent.trim() === '100条/页' && e.offsetParent) || null"));
  await sleep(300);
  const listsBefore = requests('TRADE_IMG_LIST').length;
  await option.click();
  const drawnAt = await rowsShown(100);
  const inView = await script(`
    const rows = [...document.querySelectorAll('.order-row')];
    return rows.filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; }).length`);
  const subOrders = await script("return document.querySelectorAll('.order-row')[0].querySelectorAll('.order-item-block').length || 1");
  const expected = inView * Math.max(1, subOrders);
  const lists = await waitFor('the first screen\'s picture lists', () => {
    const since = requests('TRADE_IMG_LIST').slice(listsBefore);
    return since.length >= expected ? since : null;
  }, 180000, 50);
  return { rows: inView, lists: expected, ms: lists[expected - 1].time + DELAY_MS - drawnAt };
}

function summary(values) {
  if (values.length === 0) return 'none';
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${(median / 1000).toFixed(2)} s, worst ${(sorted[sorted.length - 1] / 1000).toFixed(2)} s over ${values.length}`;
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  servers = await new StandIn().start({
    copies: { [ORIGINAL]: PASS_TRADES - 1 }, knobs: { '*': { delay_ms: DELAY_MS, jitter_ms: JITTER_MS } } });
  let folder;
  s = await new PageSession().start({
    prepare: (session) => {
      folder = path.join(session.env.HOME, 'Downloads');
      fs.mkdirSync(folder);
      const data = path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
      fs.mkdirSync(data, { recursive: true });
      fs.writeFileSync(path.join(data, 'download_config.json'), JSON.stringify({
        default: {}, [KEY]: { defaultDownloadPath: folder, autoDownloadEnabled: true, refreshInterval: 1 } }));
    },
  });
  try {
    await s.driver.switchTo().window(s.mainHandle);
    await s.secondStart([LINK]);
    await waitFor('the card', () => script(
      "return [...document.querySelectorAll('.account-card__nick')].some((n) => n.textContent === arguments[0])", SHOP), 30000);
    const authorisedAt = Date.now();
    await script("[...document.querySelectorAll('.account-card button')].find((e) => e.textContent.trim() === '订单管理').click()");
    await rowsShown(await waitFor('rows', () => script("return document.querySelectorAll('.order-row').length || null"), 60000));
    await waitFor('the first pass', () => passPages().length > 0, 180000, 100);
    console.log(`automatic pass over ${PASS_TRADES} eligible trades, order service ${DELAY_MS} + 0–${JITTER_MS} ms late, ` +
      `a click every ${CLICK_GAP_MS / 1000} s (load: ${fs.readFileSync('/proc/loadavg', 'utf8').trim()})`);
    const figures = Object.fromEntries(Object.keys(CLICKS).map((name) => [name, []]));
    const names = Object.keys(CLICKS);
    let pictures = null;
    let round = 0;
    while (requests('DOWNLOAD_ORDER_PIC').length < ELIGIBLE.length) {
      const name = names[round % names.length];
      figures[name].push(await CLICKS[name]());
      round += 1;
      if (!pictures && requests('DOWNLOAD_ORDER_PIC').length > 20) pictures = await firstScreenPictures();
      await sleep(CLICK_GAP_MS);
    }
    const marksDoneAt = Date.now();
    for (const [name, values] of Object.entries(figures)) {
      console.log(`  click → request at the service during the pass, ${name}: ${summary(values)} (goal ≤ 0.75 s)`);
    }
    if (pictures) {
      console.log(`  100-trade page during the marks: rows drawn → the ${pictures.lists} picture lists of the ${pictures.rows} rows in view ` +
        `answered ${(pictures.ms / 1000).toFixed(2)} s (goal ≤ 1.5 s)`);
    }
    const marked = requests('DOWNLOAD_ORDER_PIC').map((r) => String(r.request.data.tid));
    const fetched = servers.webRequests().filter((r) => r.role === 'api' && r.path.startsWith('/zip/')).map((r) => r.path);
    const once = (list) => list.length === new Set(list).size;
    console.log(`  marks: ${marked.length} for ${new Set(marked).size} trades, each once: ${once(marked)}, every eligible one: ` +
      `${ELIGIBLE.every((tid) => marked.includes(tid))}; archives fetched ${fetched.length}, each once: ${once(fetched)}; ` +
      `the last mark ${((marksDoneAt - authorisedAt) / 1000).toFixed(0)} s after the authorisation`);
    // Later passes: their first page against the minute of the timer.
    await waitFor(`${PASSES} passes`, () => passPages().filter((r) => r.request.data.page_no === 1).length >= PASSES, 60000 * (PASSES + 1), 500);
    const firsts = passPages().filter((r) => r.request.data.page_no === 1).map((r) => r.time);
    const lateness = firsts.slice(1).map((at, i) => at - firsts[0] - 60000 * (i + 1));
    console.log(`  later passes' first page against their minute: ${lateness.map((ms) => `${(ms / 1000).toFixed(2)} s`).join(', ')} (goal ≤ 2 s)`);
    console.log(`  stdout carries a token: ${SECRET.test(s.output)}`);
  } finally {
    await s.stop();
    await servers.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
