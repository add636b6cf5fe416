// The program killed (SIGKILL) in the middle of an automatic pass while its archives arrive
// slowly, then started again with the same home: the next pass finishes the job, and every
// eligible trade ends with exactly one whole archive under its own name, no partial file under
// a real name, no "(1)" copy and no staging file left.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const { KEY, ORIGINAL, LINK, eligibleTrades, prepareAutoDownloads } = require('./pass_shop');
const COPIES = 68;
const ELIGIBLE = eligibleTrades(COPIES);
const PASS_LIMIT_MS = 150000;

let standIn;
let s;
let folder;
let keptRoot;

const marked = () => new Set(standIn.orderRequests()
  .filter((r) => r.request.command === 'DOWNLOAD_ORDER_PIC').map((r) => String(r.request.data.tid)));

// The program itself: the child of the wrapper the driver started.
function programPid(session) {
  const wrapper = session.programPid();
  for (const t of fs.readdirSync(`/proc/${wrapper}/task`)) {
    const children = fs.readFileSync(`/proc/${wrapper}/task/${t}/children`, 'utf8').trim();
    if (children) return Number(children.split(/\s+/)[0]);
  }
  return null;
}

before(async () => {
  // Each archive arrives in 20 pieces 500 ms apart: the pass's downloads run side by side for seconds.
  standIn = await new StandIn().start({
    orderPort: 9000, webPorts: 'env', copies: { [ORIGINAL]: COPIES }, slowArchives: { pieces: 20, gapMs: 500 } });
});

after(async () => {
  if (s && process.env.KVT_E2E_OUTPUT) fs.writeFileSync(process.env.KVT_E2E_OUTPUT, s.output);
  if (s) await s.stop();
  if (keptRoot) fs.rmSync(keptRoot, { recursive: true, force: true });
  if (standIn) await standIn.stop();
});

test('a kill in the middle of a pass and a restart leave one whole archive per trade under its own name', async () => {
  s = await new PageSession().start({
    prepare: (session) => {
      folder = prepareAutoDownloads(session, 1);
    },
  });
  await s.driver.switchTo().window(s.mainHandle);
  // Authorising the shop sets up its one-minute timer; the archives stay packed.
  assert.equal(await s.secondStart([LINK]), 0);
  await waitFor('the countdown on the card', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.account-card__countdown')].some((c) => /秒/.test(c.textContent))"), 30000);
  await s.driver.executeScript("localStorage.setItem('autoZipLoacl', arguments[0])", JSON.stringify({ [KEY]: false }));

  // Killed while some archives are whole and others still arriving.
  const count = (ending) => fs.readdirSync(folder).filter((name) => name.endsWith(ending)).length;
  await waitFor('whole archives beside arriving ones', () => count('.zip') >= 5 && count('.kvt-part') >= 5,
    PASS_LIMIT_MS, 20);
  const pid = programPid(s);
  assert.ok(pid, 'the program runs');
  process.kill(pid, 'SIGKILL');
  await waitFor('the program gone', () => s.exitCode() !== null, 20000);
  const atKill = fs.readdirSync(folder);
  const partsAtKill = atKill.filter((name) => name.endsWith('.kvt-part')).length;
  assert.ok(partsAtKill > 0, `archives were still arriving: ${atKill.join(', ')}`);
  assert.ok(atKill.every((name) => name.endsWith('.zip') || name.endsWith('.kvt-part')), atKill.join(', '));
  const markedAtKill = marked().size;

  keptRoot = s.root;
  await s.stop({ keepRoot: true });
  s = await new PageSession().start({ root: keptRoot });
  await s.driver.switchTo().window(s.mainHandle);

  // The next pass, a minute after the start, queues what is missing and marks what arrived.
  await waitFor('every trade marked', () => ELIGIBLE.every((tid) => marked().has(tid)), 2 * PASS_LIMIT_MS, 1000);
  await waitFor('the downloads ended', () => fs.readdirSync(folder).every((name) => !name.endsWith('.kvt-part')), 60000, 500);
  await sleep(2000);

  // Exactly one file per trade, each the whole archive the web service serves for it.
  const names = fs.readdirSync(folder).sort();
  assert.equal(names.length, ELIGIBLE.length, names.join(', '));
  assert.ok(names.every((name) => name.endsWith('.zip') && !/\(\d+\)\.zip$/.test(name)), names.join(', '));
  const byContent = new Map(await Promise.all(ELIGIBLE.map(async (tid) => {
    const reply = await fetch(`${standIn.webBase('api')}/zip/${tid}.zip`);
    return [Buffer.from(await reply.arrayBuffer()).toString('base64'), tid];
  })));
  const found = names.map((name) => byContent.get(fs.readFileSync(path.join(folder, name)).toString('base64')));
  assert.ok(found.every(Boolean), 'every file is a whole archive of a trade');
  assert.deepEqual([...new Set(found)].sort(), [...ELIGIBLE].sort());
  console.log(`at the kill: ${atKill.length - partsAtKill} whole, ${partsAtKill} arriving, ${markedAtKill} marked`);
});
