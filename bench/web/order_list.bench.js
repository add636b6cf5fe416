// The order list in the real test-mode program against the stand-in services, with pages of 100
// trades of 3 sub-orders each: how long from the reply's arrival until the rows are drawn, against
// the same rows' final HTML set at once into the same web view (its styles are loaded already), in
// ROUNDS alternating rounds (the other page each time: every round draws 100 new rows); the web processes'
// proportional memory (PSS) idle on the accounts page and after the first 100-trade page; and how
// long the picture tiles of a 15- and a 100-trade page take to fill (every picture list answered
// after PICTURE_LIST_DELAY_MS, as the real service roughly does). Prints figures; asserts nothing
// about them.
//   bench/web/run.sh    (needs a build: scripts/build; KVT_BENCH_ROUNDS=11 rounds by default)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { benchFixture } = require('./fixture');

const TRADES = 100;
const PAGES = 2;
const SUB_ORDERS = 3;
const ROUNDS = Number(process.env.KVT_BENCH_ROUNDS || 11);
const PICTURE_LIST_DELAY_MS = Number(process.env.PICTURE_LIST_DELAY_MS ?? 200);
const SETTLE_MS = 5000;
const TOKEN = 'stand-in-access-yunzhi-1';

// Timestamps, in the page, of the replies of the order service by command.
const HOOK = `
  const kvt = window.webkit.messageHandlers.kvt;
  const post = kvt.postMessage.bind(kvt);
  // Held here, so the handler object (and the replacement set on it) outlives any garbage collection.
  window.kvtBench = { replies: [], handler: kvt };
  kvt.postMessage = (message) => post(message).then((reply) => {
    const text = message && message.args && message.args.api && message.args.api.data.request_data;
    if (text) {
      try {
        const { command, data } = JSON.parse(text);
        if (command) window.kvtBench.replies.push({ command, at: performance.now(), page: data && data.page_no });
      } catch (e) { /* connect and ping */ }
    }
    return reply;
  });
  return kvt.postMessage !== post;`;

// Resolves, in the page, once `count` rows stand, none of them one of the `old` trades, and a
// frame with them has been painted: when they were all in the document, when the frame that
// draws them began (its animation-frame callbacks) and when the next one began (so the first
// was painted).
const DRAWN = `
  const [count, old, done] = arguments;
  const before = new Set(old);
  const check = () => {
    const rows = document.querySelectorAll('.order-row');
    return rows.length === count && ![...rows].some((row) => before.has(row.dataset.tid));
  };
  const painted = (inDom) => requestAnimationFrame(() => {
    const frame = performance.now();
    requestAnimationFrame(() => done({ inDom, frame, drawn: performance.now() }));
  });
  if (check()) { painted(performance.now()); return; }
  const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); painted(performance.now()); } });
  observer.observe(document.body, { childList: true, subtree: true });`;

const ROW_TIDS = "return [...document.querySelectorAll('.order-row')].map((row) => row.dataset.tid)";

// The same rows' final HTML set at once into a copy of their list beside it (the list itself
// hidden meanwhile), with the page's styles as they are: from the setting to the next painted
// frame, counted like the rows above. The list is shown again afterwards.
const ANCHOR = `
  const done = arguments[0];
  const list = document.querySelector('.order-list-page__rows');
  const html = list.innerHTML;
  const copy = list.cloneNode(false);
  const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
  list.style.display = 'none';
  list.after(copy);
  frames(() => {
    const start = performance.now();
    copy.innerHTML = html;
    requestAnimationFrame(() => {
      const frame = performance.now() - start;
      requestAnimationFrame(() => {
        const took = performance.now() - start;
        copy.remove();
        list.style.display = '';
        frames(() => done({ took, frame, rows: copy.querySelectorAll('.order-row').length }));
      });
    });
  });`;

// Proportional memory (PSS) of each web process of the program, in KiB.
function webProcessPss(s) {
  const result = {};
  for (const pid of s.webProcesses()) {
    const match = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    result[pid] = match ? Number(match[1]) : 0;
  }
  return result;
}
const totalKib = (m) => Object.values(m).reduce((a, b) => a + b, 0);
const mibText = (m) => `${(totalKib(m) / 1024).toFixed(1)} MiB (${Object.entries(m).map(([pid, kib]) => `${pid}: ${(kib / 1024).toFixed(1)}`).join(', ')})`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const m = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
};

// Waits until `expected` picture lists have been answered since `since` (or none came for 10 s
// after the last); the time of the last answer. The waiting is done inside the page by one
// script: a script sent every 250 ms instead would leave each of its hundreds of compilations
// in the web process and add several MiB to the memory measured afterwards.
const TILES_FILLED = `
  const [since, expected, done] = arguments;
  let last = { count: -1, changed: performance.now() };
  const check = () => {
    const lists = window.kvtBench.replies.filter((r) => r.command === 'TRADE_IMG_LIST' && r.at > since).map((r) => r.at);
    if (lists.length !== last.count) last = { count: lists.length, changed: performance.now() };
    if (lists.length >= expected || performance.now() - last.changed > 10000) {
      clearInterval(timer);
      done(lists[lists.length - 1] ?? since);
    }
  };
  const timer = setInterval(check, 250);
  check();`;

async function tilesFilled(s, since, expected) {
  return s.driver.executeAsyncScript(TILES_FILLED, since, expected);
}

// Shows `action`'s rows (a click that loads a page of `count` trades) and times them; with
// `fresh`, none of them may be one of the rows shown before.
async function drawRows(s, count, action, fresh = true) {
  const old = fresh ? await s.driver.executeScript(ROW_TIDS) : [];
  const clickedAt = await s.driver.executeScript('return performance.now()');
  await action();
  const { inDom, frame, drawn } = await s.driver.executeAsyncScript(DRAWN, count, old);
  // The reply the rows came from: the last one before they stood in the document.
  const replyAt = await s.driver.executeScript(
    "return window.kvtBench.replies.filter((r) => r.command === 'GET_TRADES_SOLD_NEW' && r.at > arguments[0] && r.at <= arguments[1]).map((r) => r.at).pop()",
    clickedAt, inDom);
  if (process.env.KVT_BENCH_DEBUG) {
    console.log('debug', { clickedAt, inDom, drawn, replyAt, old: old[0], replies: await s.driver.executeScript(
      "return window.kvtBench.replies.filter((r) => r.command === 'GET_TRADES_SOLD_NEW')") });
  }
  return { replyAt, toDom: inDom - replyAt, toFrame: frame - replyAt, toDrawn: drawn - replyAt };
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  console.log(`${process.env.KVT_E2E_BINARY}: ${os.cpus().length} CPUs, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const servers = await new StandIn().start({
    fixture: benchFixture({ trades: TRADES * PAGES, subOrders: SUB_ORDERS, tidPrefix: '5012' }),
    knobs: { TRADE_IMG_LIST: { delay_ms: PICTURE_LIST_DELAY_MS } },
  });
  const s = await new PageSession().start();
  try {
    // On a loaded machine a page may wait long for its reply behind the picture lists.
    await s.driver.manage().setTimeouts({ script: 600000 });
    await s.driver.switchTo().window(s.mainHandle);
    await sleep(SETTLE_MS);
    const idle = webProcessPss(s);
    // The hook goes in on the accounts route, before the order list asks for anything.
    if (!(await s.driver.executeScript(HOOK))) throw new Error('could not time the replies');
    await s.driver.executeScript(`
      localStorage.setItem('currentAccount', JSON.stringify({ nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: '${TOKEN}' }));
      location.hash = '#/mainApp';`);
    const first15 = await waitFor('the first rows', () => s.driver.executeAsyncScript(DRAWN, 15, []).catch(() => null), 60000);
    const reply15 = await s.driver.executeScript(
      "return window.kvtBench.replies.filter((r) => r.command === 'GET_TRADES_SOLD_NEW').map((r) => r.at)[0]");
    const tiles15 = await tilesFilled(s, reply15, 15 * SUB_ORDERS);
    const memory15 = webProcessPss(s);

    // Page size 100 through the pager's own chooser.
    const chooser = await s.driver.executeScript("return document.querySelector('.el-pagination__sizes .el-select__wrapper')");
    await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", chooser);
    await chooser.click();
    const option = await waitFor('the 100 option', () => s.driver.executeScript(
      "return [...document.querySelectorAll('.el-select-dropdown__item')].find((e) => e.textContent.trim() === '100条/页' && e.offsetParent) || null"));
    await sleep(500);
    const first100 = await drawRows(s, TRADES, () => option.click(), false);
    const dom = await s.driver.executeScript("return { nodes: document.getElementsByTagName('*').length, rows: document.querySelectorAll('.order-row').length }");
    const tiles100 = await tilesFilled(s, first100.replyAt, TRADES * SUB_ORDERS);
    await sleep(SETTLE_MS);
    const memory100 = webProcessPss(s);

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
    await s.driver.executeScript("document.querySelector('.order-list-page__rows').scrollTop = 0");

    // Rounds: the other page of 100 through the pager, then the same rows' HTML at once. The
    // picture lists answer at once here, and each round starts once they are in.
    await servers.clearKnobs();
    const rounds = [];
    for (let i = 0; i < ROUNDS; ++i) {
      await sleep(500);
      // The page not shown now.
      const page = await s.driver.executeScript(
        "return document.querySelector('.el-pager li.is-active').textContent.trim() === '1' ? '2' : '1'");
      const rows = await drawRows(s, TRADES, () => s.driver.executeScript(
        "[...document.querySelectorAll('.el-pager li.number')].find((e) => e.textContent.trim() === arguments[0]).click()", page));
      await tilesFilled(s, rows.replyAt, TRADES * SUB_ORDERS);
      await sleep(500);
      const anchor = await s.driver.executeAsyncScript(ANCHOR);
      if (anchor.rows !== TRADES) throw new Error(`the anchor drew ${anchor.rows} rows`);
      rounds.push({ ...rows, anchor: anchor.took, anchorFrame: anchor.frame, ratio: rows.toDrawn / anchor.took });
      console.log(`round ${i + 1} (page ${page}): reply → in the document ${rows.toDom.toFixed(1)} ms, → its frame ` +
        `${rows.toFrame.toFixed(1)} ms, → drawn ${rows.toDrawn.toFixed(1)} ms; the same HTML at once → its frame ` +
        `${anchor.frame.toFixed(1)} ms, → drawn ${anchor.took.toFixed(1)} ms; ratio ${(rows.toDrawn / anchor.took).toFixed(2)}`);
    }

    const ratios = rounds.map((r) => r.ratio);
    console.log(`\norder list, pages of ${TRADES} trades × ${SUB_ORDERS} sub-orders, rows collapsed; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`  reply → 100 rows drawn against their final HTML at once, ${ROUNDS} rounds: median of the rounds' ratios ` +
      `${median(ratios).toFixed(2)} (min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)}; goal ≤ 1.5)`);
    // The frame that draws the rows begins once their style and layout are done; what runs
    // between it and the next frame (the page's work queued for after the first frame) shows in
    // the drawn figure only.
    const frameRatios = rounds.map((r) => r.toFrame / r.anchorFrame);
    console.log(`    reply → the rows' frame against the HTML's: median of the rounds' ratios ${median(frameRatios).toFixed(2)} ` +
      `(min ${Math.min(...frameRatios).toFixed(2)}, max ${Math.max(...frameRatios).toFixed(2)})`);
    const at = (field) => median(rounds.map((r) => r[field])).toFixed(1);
    console.log(`    medians: reply → in the document ${at('toDom')} ms, → its frame ${at('toFrame')} ms, → drawn ${at('toDrawn')} ms; ` +
      `the HTML at once → its frame ${at('anchorFrame')} ms, → drawn ${at('anchor')} ms`);
    console.log(`  first 100-trade page: reply → in the document ${first100.toDom.toFixed(1)} ms, → drawn ${first100.toDrawn.toFixed(1)} ms`);
    console.log(`  15 trades: reply arrival → rows drawn ${(first15.drawn - reply15).toFixed(1)} ms`);
    console.log(`  web processes' PSS idle on the accounts page: ${mibText(idle)}`);
    console.log(`  web processes' PSS after the 15-trade page: ${mibText(memory15)}`);
    console.log(`  web processes' PSS after the first 100-trade page: ${mibText(memory100)}; ` +
      `${(totalKib(memory100) / totalKib(idle)).toFixed(2)}× idle (goal ≤ 1.3)`);
    console.log(`  page elements after the load: ${dom.nodes} (${dom.rows} rows)`);
    console.log(`  picture lists answered after ${PICTURE_LIST_DELAY_MS} ms each:`);
    console.log(`    15-trade page: all ${15 * SUB_ORDERS} sub-orders' tiles filled ${((tiles15 - reply15) / 1000).toFixed(1)} s after the reply`);
    console.log(`    100-trade page: all ${TRADES * SUB_ORDERS} sub-orders' tiles filled ${((tiles100 - first100.replyAt) / 1000).toFixed(1)} s after the reply`);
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
