// What the day benchmarks share: the private memory (USS) of the program's processes, a shop
// authorised through its link with automatic downloads into a folder, and the Theil–Sen slope.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { waitFor } = require('../../tests/e2e/harness');

const { SHOP, KEY, ORIGINAL, LINK, dataFolder, prepareAutoDownloads } = require('../../tests/e2e/pass_shop');

// Authorises the shop with a second start; its automatic downloads start with it.
async function authoriseShop(s) {
  if ((await s.secondStart([LINK])) !== 0) throw new Error('the second start failed');
  await s.driver.switchTo().window(s.mainHandle);
  await waitFor('the shop card', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.account-card__nick')].some((e) => e.textContent === arguments[0])", SHOP), 30000);
}

// Threads and processes come and go while they are read: what ended meanwhile is left out.
function readOr(file, fallback) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return fallback;
  }
}

function descendants(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const task of tasks) {
    const text = readOr(`/proc/${pid}/task/${task}/children`, '').trim();
    for (const child of text.split(/\s+/).filter(Boolean).map(Number)) out.push(child, ...descendants(child));
  }
  return out;
}

// A process's private pages, KiB: {uss} (clean and dirty) and {dirty} (what it wrote: its heaps).
function privateKiB(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const member = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [])[1] || 0);
  const dirty = member('Private_Dirty');
  return { uss: member('Private_Clean') + dirty, dirty };
}

// USS of the program and every process it started, by kind: {native, web, network, other, total}
// in MiB.
function programMemory(s) {
  const program = descendants(s.programPid())[0];
  const figures = { native: 0, web: 0, network: 0, other: 0, total: 0 };
  for (const pid of [program, ...descendants(program)]) {
    let kib;
    let comm;
    try {
      kib = privateKiB(pid).uss;
      comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue; // ended meanwhile
    }
    const kind = pid === program ? 'native' : comm === 'WebKitWebProces' ? 'web' : comm === 'WebKitNetworkPr' ? 'network' : 'other';
    figures[kind] += kib / 1024;
    figures.total += kib / 1024;
  }
  return figures;
}

const showMemory = (m) => `${m.total.toFixed(1)} MiB (native ${m.native.toFixed(1)}, web ${m.web.toFixed(1)}, network ${m.network.toFixed(1)}${m.other ? `, other ${m.other.toFixed(1)}` : ''})`;

// The median of the pairwise slopes: robust against a few outlying samples.
function theilSen(points) {
  const slopes = [];
  for (let i = 0; i < points.length; i++) {
    for (let j = i + 1; j < points.length; j++) {
      if (points[j][0] !== points[i][0]) slopes.push((points[j][1] - points[i][1]) / (points[j][0] - points[i][0]));
    }
  }
  if (slopes.length === 0) return NaN;
  slopes.sort((a, b) => a - b);
  const mid = Math.floor(slopes.length / 2);
  return slopes.length % 2 ? slopes[mid] : (slopes[mid - 1] + slopes[mid]) / 2;
}

module.exports = { SHOP, KEY, ORIGINAL, prepareAutoDownloads, authoriseShop, privateKiB, programMemory, showMemory, theilSen, dataFolder };
