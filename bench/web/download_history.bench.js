// The download page with a long history in the real test-mode program: an account whose history
// holds HISTORY_ENTRIES finished downloads (10,000 by default), from the click on "下载列表" until
// the page stands drawn with its counts, the first time (every entry added to the store) and
// again (every entry already held), with the web processes' memory, against the stand-in
// services. Prints figures; asserts nothing about them.
//   bench/web/run.sh download_history    (needs a build: scripts/build)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');

const HISTORY_ENTRIES = Number(process.env.HISTORY_ENTRIES ?? 10000);
const REOPENINGS = 3;
const ACCOUNT = { nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: 'bench-token' };
const KEY = '云织小铺_tb';

// History entries as the completion handling writes them: the store's record of a finished archive.
function historyEntries(folder) {
  const now = Date.now();
  return Array.from({ length: HISTORY_ENTRIES }, (_, n) => {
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

function memoryMiB(s) {
  return s.webProcesses().map((pid) => {
    const rss = Number((fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/) || [])[1] || 0);
    return `${pid}: ${(rss / 1024).toFixed(1)} MiB`;
  }).join(', ');
}

async function openDownloadPage(s) {
  const clickedAt = await s.driver.executeScript(CLICK_MENU, '下载列表');
  const drawnAt = await s.driver.executeAsyncScript(DRAWN, HISTORY_ENTRIES);
  return drawnAt - clickedAt;
}

async function main() {
  const build = process.env.BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  process.env.KVT_E2E_BINARY ||= path.join(build, 'src', 'kvt_test_mode');
  let fileBytes = 0;
  // The main layout opens on the order list, which asks the stand-in order service for trades.
  const servers = await new StandIn().start();
  const s = await new PageSession().start({
    prepare: (session) => {
      const folder = path.join(session.env.HOME, 'Downloads');
      const data = path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
      fs.mkdirSync(data, { recursive: true });
      const text = JSON.stringify({ default: {}, [KEY]: { defaultDownloadPath: folder, history: historyEntries(folder) } }, null, 2);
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
    const memoryBefore = memoryMiB(s);
    const first = await openDownloadPage(s);
    const memoryAfter = memoryMiB(s);
    const again = [];
    for (let n = 0; n < REOPENINGS; n++) {
      await s.driver.executeScript(CLICK_MENU, '订单管理');
      await sleep(1000);
      again.push(await openDownloadPage(s));
    }
    console.log(`download page, ${HISTORY_ENTRIES} history entries (${(fileBytes / 1048576).toFixed(1)} MiB of settings file)`);
    console.log(`  click on "下载列表" → page drawn with its counts, entries added to the store: ${first.toFixed(0)} ms (goal 1000 ms)`);
    console.log(`  the same with every entry already held: ${again.map((t) => t.toFixed(0)).join(', ')} ms`);
    console.log('  (each includes the main layout\'s 100 ms pause before it shows the chosen page)');
    console.log(`  web processes' memory before: ${memoryBefore}`);
    console.log(`  web processes' memory after: ${memoryAfter}`);
  } finally {
    await s.stop();
    await servers.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
