// The order list in the real test-mode program against the stand-in services, with 100 trades of
// 3 sub-orders each: how long from the reply's arrival until the rows are drawn, the web
// processes' memory after the load, and how long the picture tiles of a 15- and a 100-trade page
// take to fill (every picture list answered after PICTURE_LIST_DELAY_MS, as the real service
// roughly does). Prints figures; asserts nothing about them.
//   bench/web/run.sh    (needs a build: scripts/build)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { benchFixture } = require('./fixture');

const TRADES = 100;
const SUB_ORDERS = 3;
const PICTURE_LIST_DELAY_MS = Number(process.env.PICTURE_LIST_DELAY_MS ?? 200);
const TOKEN = 'stand-in-access-yunzhi-1';

// Timestamps, in the page, of the replies of the order service by command.
const HOOK = `
  const kvt = window.webkit.messageHandlers.kvt;
  const post = kvt.postMessage.bind(kvt);
  window.kvtBench = { replies: [] };
  kvt.postMessage = (message) => post(message).then((reply) => {
    const text = message && message.args && message.args.api && message.args.api.data.request_data;
    if (text) {
      try {
        const command = JSON.parse(text).command;
        if (command) window.kvtBench.replies.push({ command, at: performance.now() });
      } catch (e) { /* connect and ping */ }
    }
    return reply;
  });
  return kvt.postMessage !== post;`;

// Resolves, in the page, once `count` rows stand and a frame with them has been painted.
const DRAWN = `
  const [count, done] = arguments;
  const check = () => document.querySelectorAll('.order-row').length === count;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
  if (check()) { painted(); return; }
  const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); painted(); } });
  observer.observe(document.body, { childList: true, subtree: true });`;

function webProcessMemoryKb(rootPid) {
  const all = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const parent = new Map();
  for (const pid of all) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const descends = (pid) => { for (let p = pid; p > 1; p = parent.get(p)) if (p === rootPid) return true; return false; };
  const result = {};
  for (const [pid] of parent) {
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!descends(pid) || !/^WebKit|^kvt/.test(comm)) continue;
      const rss = Number((fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/) || [])[1] || 0);
      result[`${comm}[${pid}]`] = rss;
    } catch { /* gone */ }
  }
  return result;
}

async function tilesFilled(s, since, expected) {
  return waitFor('the picture lists', async () => {
    const lists = await s.driver.executeScript(
      "return window.kvtBench.replies.filter((r) => r.command === 'TRADE_IMG_LIST' && r.at > arguments[0]).map((r) => r.at)", since);
    const placeholders = await s.driver.executeScript("return document.querySelectorAll('.order-item-block__placeholder').length");
    return lists.length >= expected && placeholders === 0 ? lists[lists.length - 1] : null;
  }, 600000, 250);
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  const servers = await new StandIn().start({
    fixture: benchFixture({ trades: TRADES, subOrders: SUB_ORDERS, tidPrefix: '5012' }),
    knobs: { TRADE_IMG_LIST: { delay_ms: PICTURE_LIST_DELAY_MS } },
  });
  const s = await new PageSession().start();
  try {
    await s.driver.switchTo().window(s.mainHandle);
    // The hook goes in on the accounts route, before the order list asks for anything.
    if (!(await s.driver.executeScript(HOOK))) throw new Error('could not time the replies');
    await s.driver.executeScript(`
      localStorage.setItem('currentAccount', JSON.stringify({ nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: '${TOKEN}' }));
      location.hash = '#/mainApp';`);
    const drawn15 = await waitFor('the first rows', () => s.driver.executeAsyncScript(DRAWN, 15).catch(() => null), 60000);
    const reply15 = await s.driver.executeScript(
      "return window.kvtBench.replies.filter((r) => r.command === 'GET_TRADES_SOLD_NEW').map((r) => r.at)[0]");
    const tiles15 = await tilesFilled(s, reply15, 15 * SUB_ORDERS);
    const memoryBefore = webProcessMemoryKb(s.programPid());

    // Page size 100 through the pager's own chooser.
    const chooser = await s.driver.executeScript("return document.querySelector('.el-pagination__sizes .el-select__wrapper')");
    await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", chooser);
    try {
      await chooser.click();
    } catch (error) {
      console.error('covered by', await s.driver.executeScript(`
        const r = arguments[0].getBoundingClientRect();
        const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return [r.left, r.top, window.innerWidth, window.innerHeight, e && e.outerHTML.slice(0, 300)];`, chooser));
      throw error;
    }
    const option = await waitFor('the 100 option', () => s.driver.executeScript(
      "return [...document.querySelectorAll('.el-select-dropdown__item')].find((e) => e.textContent.trim() === '100条/页' && e.offsetParent) || null"));
    await sleep(500);
    const clickedAt = await s.driver.executeScript('return performance.now()');
    await option.click();
    const drawnAt = await s.driver.executeAsyncScript(DRAWN, TRADES);
    const replyAt = await s.driver.executeScript(
      "return window.kvtBench.replies.filter((r) => r.command === 'GET_TRADES_SOLD_NEW' && r.at > arguments[0]).map((r) => r.at)[0]", clickedAt);
    const memoryAfter = webProcessMemoryKb(s.programPid());
    const dom = await s.driver.executeScript("return { nodes: document.getElementsByTagName('*').length, rows: document.querySelectorAll('.order-row').length }");
    const tiles100 = await tilesFilled(s, replyAt, TRADES * SUB_ORDERS);

    // Scrolling: how long each of 60 scroll steps takes to show (layout is the browser's own; the
    // page has no scroll handler).
    const scroll = await s.driver.executeAsyncScript(`
      const done = arguments[0];
      const list = document.querySelector('.order-list-page__rows');
      const steps = [];
      let n = 0;
      const step = () => {
        const start = performance.now();
        list.scrollTop += 120;
        requestAnimationFrame(() => { steps.push(performance.now() - start); if (++n < 60) step(); else done(steps); });
      };
      step();`);
    scroll.sort((a, b) => a - b);

    const kb = (m) => Object.entries(m).map(([k, v]) => `${k} ${(v / 1024).toFixed(1)} MiB`).join(', ');
    console.log(`order list, ${TRADES} trades × ${SUB_ORDERS} sub-orders, rows collapsed`);
    console.log(`  reply arrival → rows drawn (after the next painted frame): ${(drawnAt - replyAt).toFixed(1)} ms (goal 300 ms)`);
    console.log(`  15 trades: reply arrival → rows drawn ${(drawn15 - reply15).toFixed(1)} ms`);
    console.log(`  memory after the 15-trade page: ${kb(memoryBefore)}`);
    console.log(`  memory after the 100-trade page: ${kb(memoryAfter)}`);
    console.log(`  page elements after the load: ${dom.nodes} (${dom.rows} rows)`);
    console.log(`  picture lists answered after ${PICTURE_LIST_DELAY_MS} ms each:`);
    console.log(`    15-trade page: all ${15 * SUB_ORDERS} sub-orders' tiles filled ${((tiles15 - reply15) / 1000).toFixed(1)} s after the reply`);
    console.log(`    100-trade page: all ${TRADES * SUB_ORDERS} sub-orders' tiles filled ${((tiles100 - replyAt) / 1000).toFixed(1)} s after the reply`);
    console.log(`  scroll steps of 120 px to the next frame: median ${scroll[30].toFixed(1)} ms, worst ${scroll[59].toFixed(1)} ms`);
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
