// Private memory after many finished downloads, in the real test-mode program against the
// stand-in services: a shop authorised through its link, one automatic pass that queues every
// eligible trade's archive (FINISHED_COUNTS, 100 and 2,000 by default, one program each), the
// archives downloaded, unpacked, deleted and marked; then the USS summed over the program's
// processes once it has settled, the main window on the accounts page. Prints figures against
// the goal (2,000 / 100 ≤ 1.5); asserts nothing about them.
//   bench/web/run.sh finished_memory    (needs a build: scripts/build)
'use strict';
const fs = require('node:fs');
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { ORIGINAL, prepareAutoDownloads, authoriseShop, programMemory, showMemory } = require('./program_memory');

const COUNTS = (process.env.FINISHED_COUNTS ?? '100,2000').split(',').map(Number);
const PASS_MINUTES = Number(process.env.PASS_MINUTES ?? 0.5);
const SETTLE_MS = 20000;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function finishedRun(count) {
  // Other programs' tests may hold the stand-in's fixed ports for a while.
  const servers = await new StandIn().start({ copies: { [ORIGINAL]: count - 1 }, portWaitMs: 30 * 60000 });
  let folder;
  const s = await new PageSession().start({ prepare: (session) => { folder = prepareAutoDownloads(session, PASS_MINUTES); } });
  try {
    await s.waitForPage('float');
    await authoriseShop(s);
    const started = Date.now();
    const marks = () => servers.orderRequests().filter((r) => r.request.command === 'DOWNLOAD_ORDER_PIC').length;
    await waitFor(`${count} trades marked`, () => marks() >= count, 30 * 60000, 2000);
    await waitFor(`${count} archives unpacked`, () => {
      const names = fs.readdirSync(folder);
      return names.length >= count && names.every((n) => !n.endsWith('.zip'));
    }, 10 * 60000, 2000);
    const doneAfter = (Date.now() - started) / 1000;
    await sleep(SETTLE_MS);
    const samples = [];
    for (let n = 0; n < 3; n++) {
      samples.push(programMemory(s));
      await sleep(5000);
    }
    const pick = (kind) => median(samples.map((m) => m[kind]));
    const memory = { native: pick('native'), web: pick('web'), network: pick('network'), other: pick('other'), total: pick('total') };
    console.log(`  ${count} finished downloads (all marked after ${doneAfter.toFixed(0)} s): ${showMemory(memory)}`);
    return memory;
  } finally {
    await s.stop();
    await servers.stop();
  }
}

async function main() {
  console.log(`finished downloads, one program per count, a pass every ${PASS_MINUTES} min; USS summed over the program's processes:`);
  const figures = [];
  for (const count of COUNTS) figures.push([count, await finishedRun(count)]);
  if (figures.length >= 2) {
    const [few, fewMemory] = figures[0];
    const [many, manyMemory] = figures[figures.length - 1];
    console.log(`  after ${many} / after ${few}: ${(manyMemory.total / fewMemory.total).toFixed(2)} (goal ≤ 1.5)`);
    for (const kind of ['native', 'web', 'network']) {
      const perTask = ((manyMemory[kind] - fewMemory[kind]) * 1024) / (many - few);
      console.log(`  ${kind}: ${perTask.toFixed(1)} KiB per finished download`);
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
