// The accounts page in the real program against the stand-in order service: authorisation
// through the URL scheme (a second start, and a first start carrying the link), the cards, the
// accounts and settings files on disk, damaged files kept aside, delete, settings, order
// management, the token refresh, replies without tokens, and no token in the program's output.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { waitFor } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const MINUTE = 60000;
const SHOP = '云织小铺';
const SHOP_KEY = `${SHOP}_tb`;
const AGED = '青柠定制工坊';
const AGED_KEY = `${AGED}_tb`;
const link = (code, nick = SHOP) =>
  `velmor-58173620://callback?nick=${encodeURIComponent(nick)}&token=${code}&type=tb&seller_id=2200001001`;
// Every secret the stand-in hands out or takes starts like this.
const SECRET = /stand-in-(access|refresh|code)/;

let standIn;
let s;

// The page's token scrambling, redone here from the test build's settings to read the files.
function envSetting(name) {
  const text = fs.readFileSync(path.join(__dirname, '..', '..', 'web', '.env.test'), 'utf8');
  return text.match(new RegExp(`^${name}=(.*)$`, 'm'))[1];
}
function descramble(text, deviceId) {
  const salted = deviceId + envSetting('VITE_TOKEN_SCRAMBLE_SALT');
  const multiplier = Number(envSetting('VITE_TOKEN_SCRAMBLE_MULTIPLIER'));
  let hash = 0;
  for (let i = 0; i < salted.length; i++) hash = (hash * 31 + salted.charCodeAt(i)) | 0;
  const key = Array.from({ length: 32 }, (_, i) => (((hash + i * multiplier) % 256) + 256) % 256);
  const bytes = Buffer.from(text, 'base64').map((byte, i) => byte ^ key[i % 32]);
  return bytes.toString('utf8');
}

const dataFolder = (session) => path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');
const readJson = (session, name) => JSON.parse(fs.readFileSync(path.join(dataFolder(session), name), 'utf8'));
const requests = (command) => standIn.orderRequests().filter((r) => r.request.command === command);

function lay(session, files) {
  fs.mkdirSync(dataFolder(session), { recursive: true });
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dataFolder(session), name), text);
}

async function cards() {
  return s.driver.executeScript(
    "return [...document.querySelectorAll('.account-card')].map((c) => c.querySelector('.account-card__nick').textContent)");
}

// Clicks the button with exactly this text inside the element matching `scope` (the last one).
async function click(text, scope = 'body') {
  const clicked = await s.driver.executeScript(`
    const roots = document.querySelectorAll(arguments[1]);
    const root = roots[roots.length - 1];
    const button = root && [...root.querySelectorAll('button, .el-switch, span')].find((b) => b.textContent.trim() === arguments[0].trim());
    if (!button) return false;
    button.click();
    return true;`, text, scope);
  assert.ok(clicked, `no "${text}" in ${scope}`);
}

async function cardButton(nick, text) {
  const clicked = await s.driver.executeScript(`
    const card = [...document.querySelectorAll('.account-card')].find((c) => c.querySelector('.account-card__nick').textContent === arguments[0]);
    const button = card && [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]);
    if (!button) return false;
    button.click();
    return true;`, nick, text);
  assert.ok(clicked, `no "${text}" on the card of ${nick}`);
}

async function toast(kind, text) {
  await waitFor(`the ${kind} toast "${text}"`, () => s.driver.executeScript(
    `return [...document.querySelectorAll('.el-message--${kind}')].some((m) => m.textContent.includes(arguments[0]))`, text));
}

async function setInterval(value) {
  await s.driver.executeScript(`
    const input = document.querySelector('.auto-download-settings__interval input');
    input.value = arguments[0];
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new Event('change'));`, String(value));
}

// The settings dialog shows only once its form holds the account's settings.
const settingsShown = () => s.driver.executeScript(
  "const d = document.querySelector('.auto-download-settings'); return !!d && d.offsetParent !== null");

before(async () => {
  standIn = await new StandIn().start({ orderPort: 9000, webPorts: 'free' });
});

after(async () => {
  if (s) await s.stop();
  if (standIn) await standIn.stop();
});

test('an account saved 1 h 50 min before start is refreshed, and links of a second start authorise shops', async () => {
  const downloads = [];
  s = await new PageSession().start({
    prepare: (session) => {
      downloads.push(path.join(session.root, 'downloads'));
      fs.mkdirSync(downloads[0]);
      lay(session, {
        // Plain tokens from an earlier installation: they are not Base64, so they read as they are.
        'accounts.json': JSON.stringify({
          currentAccount: {
            [AGED_KEY]: {
              nick: AGED, token: '', type: 'tb', seller_id: '2200002002', expires_in: 7200, app_key: '58173620',
              access_token: 'stand-in-access-qingning-1', refresh_token: 'stand-in-refresh-qingning-1',
              token_type: 'Bearer', lastLoginTime: Date.now() - 110 * MINUTE,
            },
          },
        }, null, 2),
        'download_config.json': JSON.stringify({ default: {}, [AGED_KEY]: { defaultDownloadPath: downloads[0] } }, null, 2),
      });
    },
  });
  await waitFor('the aged card', async () => (await cards()).includes(AGED));

  // The refresh runs about a second after start.
  await waitFor('REFRESH_TOKEN at the order service', () => requests('REFRESH_TOKEN').length === 1, 20000);
  assert.equal(requests('REFRESH_TOKEN')[0].request.data.refresh_token, 'stand-in-refresh-qingning-1');
  await waitFor('the refreshed tokens on file', () => readJson(s, 'accounts.json').currentAccount[AGED_KEY].refresh_token_encrypted === true);
  const refreshed = readJson(s, 'accounts.json').currentAccount[AGED_KEY];
  assert.ok(refreshed.lastLoginTime > Date.now() - 5 * MINUTE);
  assert.equal(refreshed.access_token_encrypted, true);
  const deviceId = await s.driver.executeScript("return localStorage.getItem('device_id')");
  assert.equal(descramble(refreshed.access_token, deviceId), 'stand-in-access-qingning-2');
  assert.equal(descramble(refreshed.refresh_token, deviceId), 'stand-in-refresh-qingning-2');
  assert.doesNotMatch(fs.readFileSync(path.join(dataFolder(s), 'accounts.json'), 'utf8'), SECRET);

  // A second start hands its link over; the shop is authorised and shown.
  assert.equal(await s.secondStart([link('stand-in-code-yunzhi')]), 0);
  await waitFor('the new card', async () => (await cards()).includes(SHOP), 20000);
  assert.deepEqual(requests('EXCHANGE_TOKEN').map((r) => r.request.data), [{ user_nick: SHOP, code: 'stand-in-code-yunzhi' }]);
  const saved = readJson(s, 'accounts.json').currentAccount[SHOP_KEY];
  assert.deepEqual(Object.keys(saved), [
    'nick', 'token', 'type', 'seller_id', 'expires_in', 'app_key', 'access_token', 'refresh_token', 'token_type',
    'lastLoginTime', 'access_token_encrypted', 'refresh_token_encrypted', 'token_encrypted',
  ]);
  assert.equal(saved.seller_id, '2200001001');
  for (const member of ['access_token', 'refresh_token', 'token']) {
    assert.match(saved[member], /^[A-Za-z0-9+/]+=*$/, member);
    assert.doesNotMatch(saved[member], SECRET, member);
  }
  assert.equal(descramble(saved.token, deviceId), 'stand-in-code-yunzhi');
  assert.match(descramble(saved.access_token, deviceId), /^stand-in-access-yunzhi-\d+$/);

  // The same link again sends nothing; a code the service refuses shows its text.
  assert.equal(await s.secondStart([link('stand-in-code-yunzhi')]), 0);
  assert.equal(await s.secondStart([link('bad-code')]), 0);
  await toast('error', '授权码无效');
  assert.equal(requests('EXCHANGE_TOKEN').length, 2);
  assert.deepEqual((await cards()).sort(), [AGED, SHOP].sort());

  // Settings: 0 and 181 refused, no folder refused, 1 and 180 saved.
  await cardButton(SHOP, '自动下载设置');
  await waitFor('the settings dialog', settingsShown);
  await s.driver.executeScript("document.querySelector('.auto-download-settings__switch').click()");
  await click('保存设置', '.auto-download-settings');
  await toast('error', '请选择文件下载地址');
  await click('取消', '.auto-download-settings');
  await waitFor('the dialog closed', async () => !(await settingsShown()));

  await cardButton(AGED, '自动下载设置');
  await waitFor('the settings dialog', settingsShown);
  await waitFor('the folder in the form', () => s.driver.executeScript(
    "return document.querySelector('.auto-download-settings__folder input').value === arguments[0]", downloads[0]));
  await s.driver.executeScript("document.querySelector('.auto-download-settings__switch').click()");
  for (const value of [0, 181]) {
    await setInterval(value);
    await click('保存设置', '.auto-download-settings');
    await toast('error', '间隔必须在1分钟到3小时之间');
  }
  assert.ok(await settingsShown(), 'the dialog stays open');
  assert.equal(readJson(s, 'download_config.json')[AGED_KEY].refreshInterval, undefined);
  for (const value of [1, 180]) {
    if (value === 180) {
      await cardButton(AGED, '自动下载设置');
      await waitFor('the dialog again', settingsShown);
      assert.equal(await s.driver.executeScript("return document.querySelector('.auto-download-settings__interval input').value"), '1');
    }
    await setInterval(value);
    await click('保存设置', '.auto-download-settings');
    await waitFor('the dialog closed', async () => !(await settingsShown()));
    await toast('success', '自动下载设置已保存');
    await waitFor(`interval ${value} on file`, () => readJson(s, 'download_config.json')[AGED_KEY].refreshInterval === value);
    assert.deepEqual(
      (({ autoDownloadEnabled, defaultDownloadPath }) => ({ autoDownloadEnabled, defaultDownloadPath }))(readJson(s, 'download_config.json')[AGED_KEY]),
      { autoDownloadEnabled: true, defaultDownloadPath: downloads[0] });
  }
  await waitFor('the card shows the interval', () => s.driver.executeScript(
    "return document.body.textContent.includes('自动下载间隔: 180分钟')"));

  // Order management stores the account without its secrets and opens the main layout.
  await cardButton(SHOP, '订单管理');
  await waitFor('the main layout', async () => (await s.driver.executeScript('return location.hash')) === '#/mainApp');
  const current = JSON.parse(await s.driver.executeScript("return localStorage.getItem('currentAccount')"));
  assert.equal(current.nick, SHOP);
  assert.equal(current.seller_id, '2200001001');
  assert.match(current.access_token, /^stand-in-access-yunzhi-\d+$/);
  for (const member of ['refresh_token', 'token', 'refresh_token_encrypted', 'token_encrypted']) assert.ok(!(member in current), member);
  await s.driver.executeScript("location.hash = '#/'");
  await waitFor('the accounts page again', async () => (await cards()).length === 2);

  // Delete asks first, then removes the card and the entry.
  await cardButton(SHOP, '删除账号');
  await waitFor('the question', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.el-message-box')].some((b) => b.textContent.includes(arguments[0]))", `确定要删除 ${SHOP} 账号吗？`));
  await click('确定', '.el-message-box');
  await toast('success', '操作成功');
  await waitFor('the card gone', async () => !(await cards()).includes(SHOP));
  assert.deepEqual(Object.keys(readJson(s, 'accounts.json').currentAccount), [AGED_KEY]);

  // No secret reached the program's output: the stand-in's values nor their scrambled forms.
  const scrambled = [refreshed.access_token, refreshed.refresh_token, saved.access_token, saved.refresh_token, saved.token];
  assert.doesNotMatch(s.output, SECRET);
  for (const text of scrambled) assert.ok(!s.output.includes(text), 'a scrambled token in the output');
  assert.ok(s.consoleCount('账号数据保存成功（已加密）:') >= 2, 'console lines reach the output');
  await s.stop();
  s = null;
});

// Damaged files: text that is not JSON, and bytes that are not UTF-8 (which, read with
// replacement characters, would parse and be written back without a word).
const NOT_UTF8 = Buffer.from([0xff, 0xfe, 0x80]);
const REPLACEMENT = Buffer.from('\uFFFD');
const damagedFiles = [
  {
    what: 'text that is not JSON',
    accounts: Buffer.from('{"currentAccount": {"old_tb": '),
    config: Buffer.from('{"default": ['),
  },
  {
    what: 'bytes that are not UTF-8',
    accounts: Buffer.concat([Buffer.from('{"currentAccount": {"'), NOT_UTF8, Buffer.from('_tb": {"nick": "'), NOT_UTF8,
      Buffer.from('", "type": "tb", "lastLoginTime": ' + Date.now() + '}}}')]),
    config: Buffer.concat([Buffer.from('{"default": {"lastDownloadPath": "/'), NOT_UTF8, Buffer.from('"}}')]),
  },
];

for (const damaged of damagedFiles) {
  test(`a first start carrying a link authorises the shop; damaged files (${damaged.what}) are kept aside byte for byte before they are written`, async () => {
    await standIn.reset();
    const exchangedBefore = requests('EXCHANGE_TOKEN').length;
    s = await new PageSession().start({
      args: [link('stand-in-code-yunzhi')],
      prepare: (session) => lay(session, { 'accounts.json': damaged.accounts, 'download_config.json': damaged.config }),
    });
    await waitFor('the card of the launch link', async () => (await cards()).includes(SHOP), 20000);
    assert.equal(requests('EXCHANGE_TOKEN').length, exchangedBefore + 1);
    await toast('warning', 'accounts.damaged-');

    const onDisk = (name) => fs.readFileSync(path.join(dataFolder(s), name));
    const keptOf = (prefix) => fs.readdirSync(dataFolder(s)).filter((name) => name.startsWith(prefix));
    const keptAccounts = keptOf('accounts.damaged-');
    assert.equal(keptAccounts.length, 1);
    assert.match(keptAccounts[0], /^accounts\.damaged-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/);
    assert.ok(onDisk(keptAccounts[0]).equals(damaged.accounts), onDisk(keptAccounts[0]).toString('hex'));
    assert.deepEqual(Object.keys(readJson(s, 'accounts.json').currentAccount), [SHOP_KEY]);

    // Reading the damaged settings file leaves it; the first save keeps it aside, then writes.
    assert.ok(onDisk('download_config.json').equals(damaged.config));
    await cardButton(SHOP, '自动下载设置');
    await waitFor('the settings dialog', settingsShown);
    await setInterval(45);
    await click('保存设置', '.auto-download-settings');
    await toast('warning', 'download_config.damaged-');
    await toast('success', '自动下载设置已保存');
    const keptConfig = keptOf('download_config.damaged-');
    assert.equal(keptConfig.length, 1);
    assert.ok(onDisk(keptConfig[0]).equals(damaged.config), onDisk(keptConfig[0]).toString('hex'));
    assert.equal(readJson(s, 'download_config.json')[SHOP_KEY].refreshInterval, 45);
    for (const name of ['accounts.json', 'download_config.json']) {
      assert.ok(!onDisk(name).includes(REPLACEMENT), `${name} rewritten with replacement characters`);
    }
    // Nothing but the two files and their kept copies: no staging file is left.
    assert.equal(fs.readdirSync(dataFolder(s)).length, 4, fs.readdirSync(dataFolder(s)).join());
    assert.doesNotMatch(s.output, SECRET);
    await s.stop();
    s = null;
  });
}

test('a refresh or an exchange answered without tokens keeps the file as it was', async () => {
  if (s) await s.stop();
  s = null;
  await standIn.reset();
  await standIn.setKnobs({
    REFRESH_TOKEN: { answer: {} },
    EXCHANGE_TOKEN: { answer: { token: { expires_in: 7200, app_key: '58173620', token_type: 'Bearer' } } },
  });
  const refreshesBefore = requests('REFRESH_TOKEN').length;
  const exchangesBefore = requests('EXCHANGE_TOKEN').length;
  const accounts = JSON.stringify({
    currentAccount: {
      [AGED_KEY]: {
        nick: AGED, token: '', type: 'tb', seller_id: '2200002002', expires_in: 7200, app_key: '58173620',
        access_token: 'stand-in-access-qingning-1', refresh_token: 'stand-in-refresh-qingning-1',
        token_type: 'Bearer', lastLoginTime: Date.now() - 110 * MINUTE,
      },
    },
  }, null, 2);
  s = await new PageSession().start({ prepare: (session) => lay(session, { 'accounts.json': accounts }) });
  await waitFor('the aged card', async () => (await cards()).includes(AGED));

  await waitFor('REFRESH_TOKEN at the order service', () => requests('REFRESH_TOKEN').length === refreshesBefore + 1, 20000);
  await waitFor('the failed refresh', () => s.consoleCount(`❌ 账号 ${AGED} token刷新失败: 刷新失败`) === 1, 20000);
  assert.equal(fs.readFileSync(path.join(dataFolder(s), 'accounts.json'), 'utf8'), accounts);

  assert.equal(await s.secondStart([link('stand-in-code-yunzhi')]), 0);
  await toast('error', '授权失败');
  assert.equal(requests('EXCHANGE_TOKEN').length, exchangesBefore + 1);
  assert.deepEqual(await cards(), [AGED]);
  assert.deepEqual(Object.keys(readJson(s, 'accounts.json').currentAccount), [AGED_KEY]);
  assert.equal(readJson(s, 'accounts.json').currentAccount[AGED_KEY].refresh_token, 'stand-in-refresh-qingning-1');
  await standIn.clearKnobs();
});
