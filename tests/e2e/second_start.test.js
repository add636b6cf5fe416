// A second start hands its arguments to the running instance and ends with exit code 0.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Session, waitFor, sleep } = require('./harness');

let s;
const ownLink = 'velmor-58173620://own/start?code=1';
before(async () => {
  s = await new Session().start({ args: [ownLink] });
});
after(async () => {
  if (s) await s.stop();
});

test("the first instance's own deep link is announced once and kept as current", async () => {
  const events = await waitFor('the announcement', async () => {
    const e = (await s.pageState()).events.filter((x) => x.event === 'deep-link://new-url');
    return e.length ? e : null;
  });
  assert.deepEqual(events, [{ event: 'deep-link://new-url', payload: [ownLink] }]);
  assert.deepEqual(await s.value('plugin:deep-link|get_current', {}), [ownLink]);
  assert.deepEqual((await s.pageState()).deepLinks, []);
});

test('deep links arrive in detail unchanged, in argument order', async () => {
  const tricky = "velmor-58173620://auth/cb?nick=a'b\\c\"d\ne|f</script>&token=t\u2028x\u2029y";
  const plain = 'velmor-58173620://auth/cb?nick=second';
  const code = await s.secondStart([tricky, 'VELMOR-58173620://ignored', 'velmor-58173620:no-slashes', plain]);
  assert.equal(code, 0);
  const links = await waitFor('two deep links', async () => {
    const state = await s.pageState();
    return state.deepLinks.length >= 2 ? state.deepLinks : null;
  });
  assert.deepEqual(links, [tricky, plain]);
  // The query is never written; the part before it is.
  assert.ok(s.output.includes('单实例插件收到协议链接: velmor-58173620://auth/cb\n'), s.output);
  assert.ok(!s.output.includes('token=t'));
});

test('a second start without a deep link only brings main back', async () => {
  await s.value('plugin:window|hide', {});
  assert.equal(await s.value('plugin:window|is_visible', {}), false);
  const before = (await s.pageState()).deepLinks.length;
  assert.equal(await s.secondStart([]), 0);
  await waitFor('main shown again', () => s.value('plugin:window|is_visible', {}));
  await sleep(300);
  assert.equal((await s.pageState()).deepLinks.length, before);
  assert.ok(s.output.includes('收到新实例请求，聚焦现有窗口'));
});
