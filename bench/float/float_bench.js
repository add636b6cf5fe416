// The floating ball's work per "download-progress" event with BALL_TASKS tasks (2,000 by
// default) over 10 accounts and 10 events a second, in the real program: the queued tasks and
// 10 running downloads (one per account) from a loopback server, each sending an event about
// once a second. The time
// of one event runs from its arrival in the ball's page to the end of the page's update,
// style and layout included; collapsed and expanded (the panel's lists draw the rows in their view) are measured apart; and
// the web processes' proportional memory (PSS) before the tasks, with them collapsed and with
// them expanded. Prints figures only.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { PageSession } = require(path.join(__dirname, '../../tests/e2e/page_harness'));
const { waitFor, sleep } = require(path.join(__dirname, '../../tests/e2e/harness'));

const ACCOUNTS = 10;
const TASKS = Number(process.env.BALL_TASKS ?? 2000);
const RUNNING_SECONDS = 26;
const PHASE_MS = 10000;

function startServer() {
  const server = http.createServer((req, res) => {
    const chunks = RUNNING_SECONDS;
    const piece = Buffer.alloc(4096, 1);
    res.writeHead(200, { 'Content-Length': String(chunks * piece.length) });
    let sent = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return clearInterval(timer);
      res.write(piece);
      if (++sent === chunks) {
        clearInterval(timer);
        res.end();
      }
    }, 1000);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const MEASURE = `
  const bridge = window.__KVT_BRIDGE__;
  const receive = bridge.receive;
  window.kvtBenchTimes = [];
  bridge.receive = (message) => {
    if (message.event !== 'download-progress') return receive(message);
    const start = performance.now();
    receive(message);
    // Runs after the page's own update, which the event queued first.
    Promise.resolve().then(() => {
      document.body.getBoundingClientRect();
      window.kvtBenchTimes.push(performance.now() - start);
    });
  };`;

// Proportional memory (PSS) of the program's web processes together, in MiB.
function webPssMib(s) {
  let kib = 0;
  for (const pid of s.webProcesses()) {
    const match = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    kib += match ? Number(match[1]) : 0;
  }
  return kib / 1024;
}

function figures(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return `${sorted.length} events: mean ${mean.toFixed(2)} ms, median ${at(0.5).toFixed(2)} ms, ` +
    `p95 ${at(0.95).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

async function main() {
  const server = await startServer();
  const base = `http://127.0.0.1:${server.address().port}`;
  const s = await new PageSession().start();
  try {
    const saveDir = path.join(s.root, 'downloads');
    fs.mkdirSync(saveDir);
    const floatHandle = await s.waitForPage('float');
    await s.driver.switchTo().window(s.mainHandle);
    await sleep(PHASE_MS / 2);
    const pssBefore = webPssMib(s);
    const owner = (n) => ({ nick: `店铺${n}`, type: 'tb', access_token: `bench-${n}` });
    const add = (n, name) => s.value('add_download_task',
      { url: `${base}/${name}`, fileNameDown: '', userinfo: owner(n % ACCOUNTS), saveDir });

    for (let n = 0; n < TASKS - ACCOUNTS; n++) await add(n, `queued_${n}.zip`);
    const count = async () => {
      await s.driver.switchTo().window(floatHandle);
      const text = await s.driver.executeScript(
        "return document.querySelectorAll('.float-group').length + '/' + (document.querySelector('.float-badge') || {}).textContent");
      await s.driver.switchTo().window(s.mainHandle);
      return text;
    };
    await waitFor('the queued tasks on the ball', async () => (await count()) === `0/${TASKS - ACCOUNTS}`, 180000);

    await s.driver.switchTo().window(floatHandle);
    await s.driver.executeScript(MEASURE);
    await s.driver.switchTo().window(s.mainHandle);
    for (let n = 0; n < ACCOUNTS; n++) await s.value('start_download', { taskId: await add(n, `running_${n}.zip`) });

    const take = async () => {
      await s.driver.switchTo().window(floatHandle);
      const times = await s.driver.executeScript('const t = window.kvtBenchTimes; window.kvtBenchTimes = []; return t');
      await s.driver.switchTo().window(s.mainHandle);
      return times;
    };
    await sleep(2000);
    await take();
    await sleep(PHASE_MS);
    const collapsed = await take();
    const pssCollapsed = webPssMib(s);

    await s.driver.switchTo().window(floatHandle);
    await s.driver.executeScript("document.querySelector('.float-content').click()");
    await waitFor('the panel', () => s.driver.executeScript(
      "const s = document.querySelector('.float-summary'); return !!s && s.textContent.includes('总计:' + arguments[0] + ' 个任务')",
      TASKS), 60000);
    await s.driver.switchTo().window(s.mainHandle);
    await take();
    await sleep(PHASE_MS);
    const expanded = await take();
    const pssExpanded = webPssMib(s);

    console.log(`float ball, ${TASKS} tasks over ${ACCOUNTS} accounts, ${ACCOUNTS} running downloads:`);
    console.log(`  collapsed: ${figures(collapsed)} (${(collapsed.length / (PHASE_MS / 1000)).toFixed(1)} events/s)`);
    console.log(`  expanded:  ${figures(expanded)} (${(expanded.length / (PHASE_MS / 1000)).toFixed(1)} events/s; goal p95 5 ms)`);
    console.log(`  web processes' PSS: ${pssBefore.toFixed(1)} MiB before the tasks, ${pssCollapsed.toFixed(1)} MiB with them ` +
      `collapsed (+${(pssCollapsed - pssBefore).toFixed(1)}), ${pssExpanded.toFixed(1)} MiB expanded (+${(pssExpanded - pssBefore).toFixed(1)})`);
  } finally {
    await s.stop();
    server.close();
    server.closeAllConnections();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
