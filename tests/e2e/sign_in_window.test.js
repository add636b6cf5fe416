// Adding a shop on a desktop without a default browser: the sign-in page opens in a web-view
// window of its own, and its callback page's link of the program's scheme completes the
// authorisation as a second start carrying it would.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const SHOP = '云织小铺';
let standIn;
let s;

const requests = (command) => standIn.orderRequests().filter((r) => r.request.command === command);
const cards = () => s.driver.executeScript(
  "return [...document.querySelectorAll('.account-card')].map((c) => c.querySelector('.account-card__nick').textContent)");

async function click(text, scope = 'body') {
  const clicked = await s.driver.executeScript(`
    const roots = document.querySelectorAll(arguments[1]);
    const root = roots[roots.length - 1];
    const button = root && [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
    if (!button) return false;
    button.click();
    return true;`, text, scope);
  assert.ok(clicked, `no "${text}" in ${scope}`);
}

before(async () => {
  standIn = await new StandIn().start();
  s = await new PageSession().start({
    prepare: (session) => {
      // The system's data without its applications, so nothing handles http links.
      const shared = path.join(session.root, 'share');
      fs.mkdirSync(shared);
      for (const name of ['mime', 'glib-2.0', 'icons']) {
        if (fs.existsSync(`/usr/share/${name}`)) fs.symlinkSync(`/usr/share/${name}`, path.join(shared, name));
      }
      session.env.XDG_DATA_DIRS = shared;
    },
  });
  await s.driver.switchTo().window(s.mainHandle);
});

after(async () => {
  if (s) await s.stop();
  if (standIn) await standIn.stop();
});

test('the sign-in window completes an authorisation without a browser and stays where it was', async () => {
  await waitFor('the accounts page', () => s.driver.executeScript(
    "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '+ 添加新账号')"));
  assert.deepEqual(await cards(), []);
  await click('+ 添加新账号');
  await waitFor('the type dialog', () => s.driver.executeScript(
    "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '淘天店' && b.offsetParent !== null)"));
  await click('淘天店');

  // The sign-in window, on the stand-in's authorisation page.
  const signIn = await waitFor('the sign-in window', async () => {
    for (const handle of await s.driver.getAllWindowHandles()) {
      await s.driver.switchTo().window(handle);
      const url = await s.driver.getCurrentUrl();
      if (url.includes('/authorize?')) return handle;
    }
    return null;
  });
  assert.ok(s.output.includes('打开浏览器失败:'), 'the browser was not tried first');
  const labels = await waitFor('the links of the page', () => s.driver.executeScript(
    "const a = [...document.querySelectorAll('a')].map((e) => e.textContent); return a.length ? a : null"));
  assert.ok(labels.includes(SHOP), labels.join());
  await s.driver.executeScript(
    "[...document.querySelectorAll('a')].find((e) => e.textContent === arguments[0]).click()", SHOP);

  // The callback page sends the window to the program's scheme: the card appears in main.
  await s.driver.switchTo().window(s.mainHandle);
  await waitFor('the new card', async () => (await cards()).includes(SHOP), 30000);
  assert.deepEqual(requests('EXCHANGE_TOKEN').map((r) => r.request.data),
    [{ user_nick: SHOP, code: 'stand-in-code-yunzhi' }]);
  assert.ok(s.output.includes('单实例插件收到协议链接: velmor-58173620://callback\n'), s.output);

  // The sign-in window still shows the callback page, not an error page.
  await s.driver.switchTo().window(signIn);
  const shown = await s.driver.executeScript('return { url: location.href, title: document.title }');
  assert.match(shown.url, /\/callback\/58173620\?/);
  assert.equal(shown.title, '授权成功');
  await s.driver.switchTo().window(s.mainHandle);
  assert.equal(requests('EXCHANGE_TOKEN').length, 1);
  assert.doesNotMatch(s.output, /stand-in-code-/);
});
