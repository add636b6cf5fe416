// Private memory across automatic passes with the ball's panel open, in the real test-mode
// program against the stand-in services: a shop authorised through its link whose automatic
// downloads run every PASS_MINUTES (1 by default) over COPIES + 1 eligible trades (351), the
// main window kept on the accounts page, the floating ball expanded throughout. The first pass
// queues, downloads, unpacks and marks every archive; the later ones find the trades marked.
// After each pass the USS summed over the program's processes is sampled; prints the MiB per
// pass (Theil–Sen slope of the samples after the first 2 minutes) against the goal (≤ 1 MiB per
// pass); asserts nothing about it.
//   bench/web/run.sh pass_memory    (needs a build: scripts/build)
//   PASSES=6 PASS_MINUTES=0.25 bench/web/run.sh pass_memory    a shorter form
//   ORDER_DELAY_MS=150 makes the stand-in answer every request that late.
'use strict';
const { waitFor, sleep } = require('../../tests/e2e/harness');
const { PageSession, BALL_STATE } = require('../../tests/e2e/page_harness');
const { StandIn } = require('../../tests/e2e/stand_in');
const { ORIGINAL, prepareAutoDownloads, authoriseShop, programMemory, showMemory, theilSen } = require('./program_memory');

const PASSES = Number(process.env.PASSES ?? 15);
const PASS_MINUTES = Number(process.env.PASS_MINUTES ?? 1);
const COPIES = Number(process.env.COPIES ?? 350);
const DELAY_MS = Number(process.env.ORDER_DELAY_MS ?? 0);

async function main() {
  // Other programs' tests may hold the stand-in's fixed ports for a while.
  const servers = await new StandIn().start({ copies: { [ORIGINAL]: COPIES }, portWaitMs: 30 * 60000 });
  if (DELAY_MS > 0) await servers.setKnobs({ '*': { delay_ms: DELAY_MS } });
  const s = await new PageSession().start({ prepare: (session) => prepareAutoDownloads(session, PASS_MINUTES) });
  const intervalMs = PASS_MINUTES * 60000;
  try {
    const floatHandle = await s.waitForPage('float');
    await authoriseShop(s);
    // The ball's panel opens and stays open.
    await s.driver.switchTo().window(floatHandle);
    await s.driver.executeScript("document.querySelector('.float-content').click()");
    await waitFor('the expanded ball', async () => (await s.driver.executeScript(BALL_STATE)).summary !== null, 30000);
    await s.driver.switchTo().window(s.mainHandle);

    const passStarts = () => servers.orderRequests()
      .filter((r) => r.request.command === 'GET_TRADES_SOLD_NEW' && r.request.data.page_no === 1 && r.request.data.page_size === 50)
      .map((r) => r.time);
    const samples = [];
    let firstPass;
    console.log(`${PASSES} passes, one every ${PASS_MINUTES} min, over ${COPIES + 1} eligible trades, the ball's panel open${DELAY_MS ? `, the service ${DELAY_MS} ms late` : ''}:`);
    for (let pass = 1; pass <= PASSES; pass++) {
      const starts = await waitFor(`pass ${pass}`, () => (passStarts().length >= pass ? passStarts() : null), intervalMs + 120000, 500);
      firstPass ??= starts[0];
      // Sampled late in the pass's interval, when its work has settled.
      await sleep(Math.max(0, starts[pass - 1] + intervalMs * 0.85 - Date.now()));
      const memory = programMemory(s);
      const minute = (Date.now() - firstPass) / 60000;
      samples.push({ pass, minute, memory });
      const ball = await s.driver.switchTo().window(floatHandle).then(() => s.driver.executeScript(BALL_STATE));
      await s.driver.switchTo().window(s.mainHandle);
      console.log(`  pass ${pass} (+${minute.toFixed(1)} min): ${showMemory(memory)}; ball: ${ball.summary}`);
    }
    const marks = servers.orderRequests().filter((r) => r.request.command === 'DOWNLOAD_ORDER_PIC').length;
    // After the first 2 minutes; in a shorter form at least half of the passes are kept.
    const skip = Math.min(Math.ceil(2 / PASS_MINUTES), Math.floor(PASSES / 2));
    const kept = samples.slice(skip);
    console.log(`  trades marked: ${marks} of ${COPIES + 1}`);
    for (const kind of ['total', 'native', 'web', 'network']) {
      const slope = theilSen(kept.map((x) => [x.pass, x.memory[kind]]));
      console.log(`  ${kind}: ${slope.toFixed(2)} MiB per pass (Theil–Sen over passes ${skip + 1}–${PASSES})${kind === 'total' ? ' (goal ≤ 1 MiB per pass)' : ''}`);
    }
  } finally {
    await s.stop();
    await servers.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
