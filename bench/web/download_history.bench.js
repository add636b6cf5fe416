// The download page with a long history in the real test-mode program, against the stand-in
// services: for an account whose history holds each of HISTORY_ENTRIES finished downloads
// (2,000 and 10,000 by default, comma-separated; a fresh program for each), VISITS visits of the
// page (3 by default), each the click on "下载列表" until the page stands drawn with its counts
// (the first visit adds every entry to the store) and the click on " 已完成 (n) " until its rows
// are drawn; and the web processes' private memory before the visits, after each, after them and
// after leaving the page. Prints figures; asserts nothing about them.
//   bench/web/run.sh download_history    (needs a build: scripts/build)
//
// USS counts the pages of the shared libraries that no other process maps at that moment: on a
// machine where other programs built on the same web engine come and go, that part moves by tens
// of MiB within one run. The private dirty pages (what the process wrote: its heaps) do not
// depend on other processes, so they are printed beside it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { privateKiB } = require('./program_memory');

const HISTORY_SIZES = String(process.env.HISTORY_ENTRIES ?? '2000,10000').split(',').map(Number);
// More visits tell what each visit costs apart from what the records cost.
const VISITS = Number(process.env.VISITS ?? 3);
const ACCOUNT = { nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: 'bench-token' };
const KEY = '云织小铺_tb';

// History entries as the completion handling writes them: the store's record of a finished archive.
function historyEntries(folder, count) {
  const now = Date.now();
  return Array.from({ length: count }, (_, n) => {
    const tid = `6012${String(n).padStart(15, '0')}`;
    const name = `t小满_${tid}_颜色分类_红色;尺码_L_刻字_生日快乐.zip`;
    const at = now - n * 60000;
    return {
      id: `0f8fad5b-d9cb-469f-a165-${String(n).padStart(12, '0')}`,
      orderId: tid,
      fileName: name,
      url: `http://127.0.0.1:18080/zip/${tid}.zip`,
      savePath: folder,
      orderIds: [],
      userinfo: { nick: ACCOUNT.nick, type: ACCOUNT.type },
      status: 'Completed',
      progress: 100,
      downloadedBytes: 0,
      total_bytes: 48213,
      speed: 0,
      startTime: at - 4000,
      lastUpdate: at,
      serverInfo: null,
      supportsResume: false,
      error: null,
      retryCount: 0,
      file_path: path.join(folder, name),
      file_name: name,
      final_file_name_actual: name,
      downloaded_bytes: 48213,
      start_time: new Date(at - 4000).toISOString(),
      end_time: new Date(at).toISOString(),
      error_message: null,
      supports_resume: true,
      content_type: 'application/zip',
      autoZip: true,
    };
  });
}

// Resolves, in the page, with the time of the first painted frame after the download page
// shows `count` finished records.
const DRAWN = `
  const [count, done] = arguments;
  const check = () => {
    const tabs = document.querySelector('.download-page .download-tabs');
    return !!tabs && tabs.textContent.includes('已完成 (' + count + ')');
  };
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
  if (check()) { painted(); return; }
  const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); painted(); } });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });`;

// Clicks a menu entry of the side bar; the page's clock at the click.
const CLICK_MENU = `
  const entry = [...document.querySelectorAll('.nav_menu_item')].find((e) => e.textContent.trim() === arguments[0]);
  const at = performance.now();
  entry.click();
  return at;`;

// Clicks the finished tab and resolves with the time from the click to the first painted frame
// that shows its rows.
const FINISHED_ROWS_DRAWN = `
  const done = arguments[0];
  const tab = document.querySelectorAll('.download-page .download-tab')[1];
  const drawn = () => tab.classList.contains('download-tab-active') && !!document.querySelector('.download-table .download-row');
  const at = performance.now();
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - at)));
  const observer = new MutationObserver(() => { if (drawn()) { observer.disconnect(); painted(); } });
  observer.observe(document.body, { childList: true, subtree: true });
  tab.click();
  if (drawn()) { observer.disconnect(); painted(); }`;

// Private memory of the program's web processes together, MiB: {uss} (private clean and dirty
// pages) and {dirty} (private dirty pages only).
function webMemory(s) {
  const kib = { uss: 0, dirty: 0 };
  for (const pid of s.webProcesses()) {
    const own = privateKiB(pid);
    kib.uss += own.uss;
    kib.dirty += own.dirty;
  }
  return { uss: kib.uss / 1024, dirty: kib.dirty / 1024 };
}

async function openDownloadPage(s, count) {
  const clickedAt = await s.driver.executeScript(CLICK_MENU, '下载列表');
  const drawnAt = await s.driver.executeAsyncScript(DRAWN, count);
  return drawnAt - clickedAt;
}

const ms = (times) => times.map((t) => t.toFixed(0)).join(', ');

async function measure(servers, count) {
  let fileBytes = 0;
  const s = await new PageSession().start({
    prepare: (session) => {
      const folder = path.join(session.env.HOME, 'Downloads');
      const data = path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
      fs.mkdirSync(data, { recursive: true });
      const text = JSON.stringify({ default: {}, [KEY]: { defaultDownloadPath: folder, history: historyEntries(folder, count) } }, null, 2);
      fs.writeFileSync(path.join(data, 'download_config.json'), text);
      fileBytes = Buffer.byteLength(text);
    },
  });
  try {
    await s.driver.switchTo().window(s.mainHandle);
    await s.driver.executeScript(`
      localStorage.setItem('currentAccount', arguments[0]);
      location.hash = '#/mainApp';`, JSON.stringify(ACCOUNT));
    await waitFor('the main layout', () => s.driver.executeScript("return !!document.querySelector('.nav_menu_item')"), 60000);
    await sleep(2000);
    const before = webMemory(s);
    const pages = [];
    const rows = [];
    const visits = [];
    for (let visit = 0; visit < VISITS; visit++) {
      if (visit > 0) {
        await s.driver.executeScript(CLICK_MENU, '订单管理');
        await sleep(1000);
      }
      pages.push(await openDownloadPage(s, count));
      rows.push(await s.driver.executeAsyncScript(FINISHED_ROWS_DRAWN));
      visits.push(webMemory(s));
    }
    await sleep(2000);
    const after = webMemory(s);
    await s.driver.executeScript(CLICK_MENU, '订单管理');
    await sleep(3000);
    const left = webMemory(s);
    // The collector and the allocator hand freed memory back over some seconds.
    await sleep(15000);
    const settled = webMemory(s);
    console.log(`download page, ${count} history entries (${(fileBytes / 1048576).toFixed(1)} MiB of settings file), ${VISITS} visits:`);
    console.log(`  click on "下载列表" → page drawn with its counts: ${ms(pages)} ms (the first adds every entry to the store;`);
    console.log('    each includes the main layout\'s 100 ms pause before it shows the chosen page)');
    console.log(`  click on " 已完成 (${count}) " → rows drawn: ${ms(rows)} ms (goal 1000 ms)`);
    for (const kind of ['uss', 'dirty']) {
      const mib = (m) => m[kind].toFixed(1);
      const times = (m) => (m[kind] / before[kind]).toFixed(2);
      console.log(`  web processes' ${kind === 'uss' ? 'USS' : 'private dirty'}: ${mib(before)} MiB before, ` +
        `${visits.map(mib).join(', ')} MiB once each visit's rows are drawn, ${mib(after)} MiB after the visits ` +
        `(${times(after)}×${kind === 'uss' ? ', goal 1.3×' : ''}), ${mib(left)} MiB after leaving the page (${times(left)}×), ` +
        `${mib(settled)} MiB 15 s later (${times(settled)}×)`);
    }
  } finally {
    await s.stop();
  }
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  // The main layout opens on the order list, which asks the stand-in order service for trades.
  const servers = await new StandIn().start();
  try {
    for (const count of HISTORY_SIZES) await measure(servers, count);
  } finally {
    await servers.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
