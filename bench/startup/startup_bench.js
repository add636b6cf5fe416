// Start-up time and idle memory of the program against a minimal WebKitGTK window, measured the
// same way for each: under a private X display (compositing off) and WebKitWebDriver, every
// program is started once uncounted to warm up, then RUNS times (round-robin), each program in a
// scratch HOME of its own that it keeps across its starts, as a user's home is; the time runs
// from the wall clock at spawn (written by the wrapper the driver starts, just before it becomes
// the program) to the page's load event (performance.timeOrigin + the navigation entry's
// loadEventEnd) and to its first view drawn (the "first-contentful-paint" entry: the page shows
// nothing with content before its first view, so that is the frame that draws it; the accounts
// page's root element is checked), and the memory is the resident and proportional set of the
// program's whole process tree (its web, network and sandbox processes included) 5 s after the
// load event. KVT_BENCH_OTHER names other builds of the program to measure beside these. Also
// prints the embedded page's stored size.
// Prints figures only. The whole run is in a network namespace of its own with only loopback,
// so a page's references to outside hosts fail at once instead of leaving the machine.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { WebDriver } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');
const { freePort, scratchEnv, sleep, startXvfb, waitFor } = require('../../tests/e2e/harness');

const RUNS = Number(process.env.KVT_BENCH_RUNS || 10);
const IDLE_MS = 5000;
const PROGRAMS = [
  { name: 'minimal WebKitGTK', binary: process.env.KVT_BENCH_MINIMAL },
  { name: 'kvt', binary: process.env.KVT_BENCH_KVT },
  // Left out when KVT_BENCH_TEST_MODE is set empty, for a comparison of builds that only needs
  // the released program; the build names its own test-mode program otherwise.
  ...(process.env.KVT_BENCH_TEST_MODE === '' ? [] : [{
    name: 'kvt_test_mode', binary: process.env.KVT_BENCH_TEST_MODE || process.env.KVT_BENCH_TEST_MODE_BINARY,
  }]),
  ...otherPrograms(process.env.KVT_BENCH_OTHER),
];

// Other builds of the program to start beside these: "label=binary,label=binary".
function otherPrograms(list) {
  return (list || '').split(',').filter(Boolean).map((entry, i) => {
    const at = entry.indexOf('=');
    return at < 0 ? { name: `other kvt ${i + 1}`, binary: entry } : { name: entry.slice(0, at), binary: entry.slice(at + 1) };
  });
}

// Runs this script again inside a new network namespace (loopback only), once.
function reenterIsolated() {
  const args = process.getuid() === 0 ? ['--net'] : ['--user', '--map-root-user', '--net'];
  const child = spawnSync('unshare', [...args, '--', process.execPath, __filename], {
    stdio: 'inherit',
    env: { ...process.env, KVT_BENCH_ISOLATED: '1' },
  });
  if (child.error || child.status === null) {
    console.error(`startup_bench: cannot enter a network namespace of its own (unshare ${args.join(' ')}): ` +
      `${child.error ? child.error.message : child.signal}`);
    process.exit(1);
  }
  process.exit(child.status);
}

// Every process: its parent and name, read from /proc/<pid>/stat.
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      table.set(Number(entry), { ppid, name });
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

function descendants(root) {
  const table = processTable();
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, info] of table) if (info.ppid === tree[i]) tree.push(pid);
  }
  return tree.map((pid) => ({ pid, name: table.get(pid) ? table.get(pid).name : '?' }));
}

function kibField(file, field) {
  const match = fs.readFileSync(file, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : 0;
}

// Resident (VmRSS) and proportional (Pss) memory of a process tree, in KiB.
function treeMemory(root) {
  let rss = 0;
  let pss = 0;
  const names = [];
  // PSS by kind of process: the program itself, its web process(es), the rest.
  const pssBy = { program: 0, web: 0, other: 0 };
  for (const [i, { pid, name }] of descendants(root).entries()) {
    try {
      rss += kibField(`/proc/${pid}/status`, 'VmRSS');
      const own = kibField(`/proc/${pid}/smaps_rollup`, 'Pss');
      pss += own;
      pssBy[i === 0 ? 'program' : name.startsWith('WebKitWebProces') ? 'web' : 'other'] += own;
      names.push(name);
    } catch {
      // ended meanwhile
    }
  }
  return { rss, pss, pssBy, webProcesses: names.filter((n) => n.startsWith('WebKitWebProces')).length, names };
}

// One start of `program` in its scratch folder `root` (kept across its starts).
async function runOnce(program, display, root) {
  const env = scratchEnv(root, display);

  const spawnFile = path.join(root, 'spawn');
  const wrapper = path.join(root, 'program');
  fs.writeFileSync(wrapper,
    `#!/bin/sh\necho "$$ $(date +%s%N)" > "${spawnFile}"\nexec "${program.binary}" "$@"\n`,
    { mode: 0o755 });

  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  let driver;
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(`${url}/status`)).ok, 60000);
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), {
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
    });
    const load = await waitFor(`the load event of ${program.name}`, () => driver.executeScript(`
      const entry = performance.getEntriesByType('navigation')[0];
      if (!entry || !(entry.loadEventEnd > 0)) return null;
      return { origin: performance.timeOrigin, loadEventEnd: entry.loadEventEnd,
               timingLoadEventEnd: performance.timing.loadEventEnd, href: location.href };`), 60000);
    const [pidText, nanos] = fs.readFileSync(spawnFile, 'utf8').trim().split(' ');
    const spawnedMs = Number(BigInt(nanos) / 1000n) / 1000;
    const loadMs = load.origin + load.loadEventEnd - spawnedMs;
    await sleep(IDLE_MS);
    const memory = treeMemory(Number(pidText));
    // Paint entries stay buffered, so reading them after the idle time loses nothing.
    const drawn = await driver.executeScript(`
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return { painted: paint ? paint.startTime : null, accounts: !!document.querySelector('.accounts-page') };`);
    const drawnMs = drawn.painted === null ? null : load.origin + drawn.painted - spawnedMs;
    const windows = (await driver.getAllWindowHandles()).length;
    return {
      loadMs, drawnMs, accountsPage: drawn.accounts, windows, timingMs: load.timingLoadEventEnd - spawnedMs,
      navigationMs: load.origin - spawnedMs, pageLoadMs: load.loadEventEnd, pageDrawnMs: drawn.painted,
      href: load.href, ...memory,
    };
  } finally {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
    // Whatever of the program's tree outlived the session ends with the driver.
    for (const { pid } of descendants(driverProcess.pid).reverse()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended already
      }
    }
    await new Promise((resolve) => (driverProcess.exitCode === null && driverProcess.signalCode === null
      ? driverProcess.on('exit', resolve) : resolve()));
  }
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const min = (values) => Math.min(...values);
// Start → drawn of the starts that drew anything with content (a page with none has no figure).
const drawnTimes = (runs) => runs.map((r) => r.drawnMs).filter((ms) => ms !== null);
const msFigure = (values) => (values.length ? `${median(values).toFixed(0)} / ${min(values).toFixed(0)}` : '—');
const mib = (kib) => kib / 1024;

function pad(text, width) {
  return String(text).padEnd(width);
}

function printTable(results) {
  const base = results[0];
  const baseLoad = median(base.runs.map((r) => r.loadMs));
  const baseRss = median(base.runs.map((r) => r.rss));
  const basePss = median(base.runs.map((r) => r.pss));
  const baseDrawn = median(drawnTimes(base.runs));
  console.log(`\nStart → loadEventEnd, start → first view drawn (first-contentful-paint) and memory 5 s after the load, ` +
    `${RUNS} starts each after a warm-up (median / min; ratio of medians to the minimal app)`);
  const head = [pad('program', 22), pad('start→load ms', 16), pad('ratio', 7), pad('start→drawn ms', 16), pad('ratio', 7),
    pad('RSS MiB', 16), pad('ratio', 7),
    pad('PSS MiB', 16), pad('ratio', 7), pad('windows', 9), 'web processes'];
  console.log(head.join(''));
  for (const { program, runs } of results) {
    const load = runs.map((r) => r.loadMs);
    const rss = runs.map((r) => r.rss);
    const pss = runs.map((r) => r.pss);
    const drawn = drawnTimes(runs);
    console.log([
      pad(program.name, 22),
      pad(`${median(load).toFixed(0)} / ${min(load).toFixed(0)}`, 16),
      pad((median(load) / baseLoad).toFixed(2), 7),
      pad(msFigure(drawn), 16),
      pad(drawn.length ? (median(drawn) / baseDrawn).toFixed(2) : '—', 7),
      pad(`${mib(median(rss)).toFixed(0)} / ${mib(min(rss)).toFixed(0)}`, 16),
      pad((median(rss) / baseRss).toFixed(2), 7),
      pad(`${mib(median(pss)).toFixed(0)} / ${mib(min(pss)).toFixed(0)}`, 16),
      pad((median(pss) / basePss).toFixed(2), 7),
      pad(median(runs.map((r) => r.windows)), 9),
      median(runs.map((r) => r.webProcesses)),
    ].join(''));
  }
  // On a machine whose load changes between starts, a round's programs share its load: the
  // median of each round's ratio and the ratio of the fastest starts say more than the medians.
  console.log('\nTime ratios to the minimal app: of medians | of minimums | median of each round\'s ratio');
  for (const { program, runs } of results.slice(1)) {
    const figures = (field) => {
      const own = runs.map((r) => r[field]);
      const theirs = base.runs.map((r) => r[field]);
      const rounds = own.map((ms, i) => (ms === null || theirs[i] === null ? null : ms / theirs[i])).filter((x) => x !== null);
      const valid = (values) => values.filter((ms) => ms !== null);
      if (!rounds.length) return '—';
      return `${(median(valid(own)) / median(valid(theirs))).toFixed(2)} | ${(min(valid(own)) / min(valid(theirs))).toFixed(2)} | ` +
        `${median(rounds).toFixed(2)}`;
    };
    console.log(`  ${pad(program.name, 20)} start→load ${pad(figures('loadMs'), 20)} start→drawn ${figures('drawnMs')}`);
  }
  // The process's own start (GTK, the web and network processes) apart from the page's part,
  // which the page's clock measures from its navigation start.
  console.log('\nParts, ms (median / min): start → navigation start, navigation start → load, navigation start → drawn');
  for (const { program, runs } of results) {
    const valid = (field) => runs.map((r) => r[field]).filter((ms) => ms !== null);
    console.log(`  ${pad(program.name, 22)} ${pad(msFigure(valid('navigationMs')), 14)} ${pad(msFigure(valid('pageLoadMs')), 14)} ` +
      `${msFigure(valid('pageDrawnMs'))}`);
  }
  console.log('\nPSS MiB by process (median): the program itself | its web processes | the others (network and the rest)');
  for (const { program, runs } of results) {
    const part = (kind) => mib(median(runs.map((r) => r.pssBy[kind]))).toFixed(1);
    const baseWeb = median(base.runs.map((r) => r.pssBy.web));
    console.log(`  ${pad(program.name, 22)} ${pad(part('program'), 8)} ${pad(part('web'), 8)} ${pad(part('other'), 8)} ` +
      `web process ${(median(runs.map((r) => r.pssBy.web)) / baseWeb).toFixed(2)}× the minimal app's`);
  }
  console.log('\nEach start (start→load ms by timeOrigin+loadEventEnd | by performance.timing, start→drawn ms, RSS MiB):');
  for (const { program, runs } of results) {
    console.log(`  ${pad(program.name, 20)} ${runs.map((r) =>
      `${r.loadMs.toFixed(0)}|${r.timingMs.toFixed(0)} ${r.drawnMs === null ? '—' : r.drawnMs.toFixed(0)} ` +
      `${mib(r.rss).toFixed(0)}`).join('  ')}`);
  }
  for (const { program, runs } of results) {
    const counts = {};
    for (const n of runs[0].names) counts[n] = (counts[n] || 0) + 1;
    const accounts = runs.filter((r) => r.accountsPage).length;
    console.log(`  ${program.name} tree (first start): ${Object.entries(counts).map(([n, c]) => `${n}×${c}`).join(', ')}; ` +
      `page ${runs[0].href}, accounts page shown in ${accounts} of ${runs.length} starts`);
  }
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath || e.path, e.name));
}

function brotliSize(file) {
  const out = spawnSync('brotli', ['-c', '-q', '11', file], { maxBuffer: 1 << 30 });
  if (out.status !== 0) throw new Error(`brotli failed on ${file}`);
  return out.stdout.length;
}

function printPageSize() {
  const dist = process.env.KVT_BENCH_DIST;
  if (!dist || !fs.existsSync(dist)) {
    console.log('\nEmbedded page: no page folder (KVT_BENCH_DIST) to measure');
    return;
  }
  console.log(`\nEmbedded page ${dist}:`);
  // The embedding tool itself gives the stored figure (identical files stored once).
  if (process.env.KVT_BENCH_EMBED) {
    const out = path.join(os.tmpdir(), `kvt-startup-embed-${process.pid}.cpp`);
    const run = spawnSync(process.env.KVT_BENCH_EMBED, [dist, out], { encoding: 'utf8' });
    fs.rmSync(out, { force: true });
    console.log(`  ${(run.stdout || run.stderr).trim()}`);
  }
  const files = filesUnder(dist);
  const raw = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
  const compressed = files.reduce((sum, f) => sum + brotliSize(f), 0);
  console.log(`  brotli -q 11 per file: ${files.length} files, ${compressed} bytes for ${raw} bytes`);
  const scripts = files.filter((f) => f.includes(`${path.sep}assets${path.sep}`) && f.endsWith('.js'))
    .map((f) => ({ f, size: fs.statSync(f).size }))
    .sort((a, b) => b.size - a.size);
  if (scripts.length) {
    const { f, size } = scripts[0];
    console.log(`  largest script chunk: ${path.basename(f)} ${size} bytes (${brotliSize(f)} Brotli); ` +
      `${scripts.length} script chunks, the next: ${scripts.slice(1, 4).map((s) => `${path.basename(s.f)} ${s.size}`).join(', ')}`);
  }
}

async function main() {
  if (!process.env.KVT_BENCH_ISOLATED) reenterIsolated();
  const lo = spawnSync('ip', ['link', 'set', 'lo', 'up']);
  if (lo.status !== 0) throw new Error('cannot bring up loopback in the benchmark\'s network namespace');
  for (const program of PROGRAMS) {
    if (!program.binary || !fs.existsSync(program.binary)) throw new Error(`no program for ${program.name}`);
  }
  const loadavg = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');
  console.log(`${os.cpus().length} CPUs, load average ${loadavg()}`);
  const x = await startXvfb('1920x1080');
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' });
  const results = PROGRAMS.map((program) => ({
    program, runs: [], root: fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-startup-')),
  }));
  try {
    for (const result of results) {
      const run = await runOnce(result.program, x.display, result.root);
      console.log(`${result.program.name} warm-up: start→load ${run.loadMs.toFixed(0)} ms (not counted)`);
    }
    // Round-robin, so that a change in the machine's load falls on every program alike.
    for (let i = 0; i < RUNS; ++i) {
      for (const result of results) {
        const run = await runOnce(result.program, x.display, result.root);
        result.runs.push(run);
        console.log(`${result.program.name} #${i + 1}: start→load ${run.loadMs.toFixed(0)} ms, ` +
          `start→drawn ${run.drawnMs === null ? '—' : `${run.drawnMs.toFixed(0)} ms`}, ` +
          `RSS ${mib(run.rss).toFixed(0)} MiB over ${run.names.length} processes, ${run.windows} windows`);
      }
    }
  } finally {
    wm.kill('SIGTERM');
    x.process.kill('SIGTERM');
    for (const { root } of results) fs.rmSync(root, { recursive: true, force: true });
  }
  console.log(`load average at the end ${loadavg()}`);
  printTable(results);
  printPageSize();
}

main().catch((e) => {
  console.error(`startup_bench: ${e.stack || e}`);
  process.exit(1);
});
