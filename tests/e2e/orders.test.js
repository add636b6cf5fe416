// The order list in the test-mode program against the stand-in order service (127.0.0.1:9000)
// and web service: the first load's request, rows, pictures from the image host, the decrypted
// receiver, a saved memo after a reload, copying, a refused memo kept in its dialog, packing,
// paging, a refund, a refused load, and no token on standard output.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, sleep } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const TOKEN = 'stand-in-access-yunzhi-1';
const ACCOUNT = { nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: TOKEN, expires_in: 7200, lastLoginTime: Date.now() };
const PACKED = '4012000000000000101';
const REFUNDABLE = '4012000000000000102';
// The shop's trades of the fixture, and copies of an older one so that there is a second page.
const FIXTURE_TRADES = 9;
const EXTRA_TRADES = 12;

let s;
let servers;
before(async () => {
  servers = await new StandIn().start({ copies: { '4012000000000000103': EXTRA_TRADES } });
  s = await new PageSession().start();
  await s.driver.switchTo().window(s.mainHandle);
});
after(async () => {
  if (s) await s.stop();
  if (servers) await servers.stop();
});

const requests = (command) => servers.orderRequests().filter((r) => r.request.command === command);

async function openOrderList() {
  await s.driver.executeScript(
    "localStorage.setItem('currentAccount', arguments[0]); location.hash = '#/mainApp'", JSON.stringify(ACCOUNT));
  await waitFor('the rows', () => s.driver.executeScript(
    "return document.querySelectorAll('.order-row').length > 0 && !document.querySelector('.el-loading-mask:not([style*=\"display: none\"])')"));
}

// The element with this text among those matching `css` inside the row of `tid` (or the page).
function find(css, text, tid) {
  return s.driver.executeScript(`
    const [css, text, tid] = arguments;
    const scope = tid ? document.querySelector('.order-row[data-tid="' + tid + '"]') : document;
    return [...scope.querySelectorAll(css)].find((e) => !text || e.textContent.trim() === text) || null;`, css, text, tid);
}

// Clicks wait until no busy overlay covers the page.
async function click(css, text, tid) {
  await waitFor('no busy overlay', () => s.driver.executeScript("return !document.querySelector('.el-loading-mask')"));
  if (css.startsWith('.el-message-box')) await s.untilOneMessageBox();
  const element = await waitFor(`${css} "${text || ''}"`, () => find(css, text, tid));
  await s.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await s.untilClickable(element);
  await element.click();
}

const toasts = () => s.driver.executeScript(
  "return [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent.trim())");

const headerOf = (tid) => s.driver.executeScript(
  "const h = document.querySelector('.order-row[data-tid=\"' + arguments[0] + '\"] .order-row-header'); return h && h.textContent",
  tid);

test('with a selected account the list loads from the order service', async () => {
  await openOrderList();
  const loads = requests('GET_TRADES_SOLD_NEW');
  assert.equal(loads.length, 1);
  assert.equal(JSON.stringify(loads[0].request),
    `{"command":"GET_TRADES_SOLD_NEW","token":"${TOKEN}","data":{"page_no":1,"page_size":15,"status":"","start_created":"","end_created":"","download_img":"","seller_flag":"","custom_tools":"","exportmemo":""}}`);
  // The connection was opened with a connect message on the same port first.
  const log = servers.orderRequests();
  assert.equal(log[0].request.action, 'connect');

  const tids = await s.driver.executeScript("return [...document.querySelectorAll('.order-row')].map((r) => r.dataset.tid)");
  assert.ok(tids.includes(PACKED) && tids.includes(REFUNDABLE), tids.join());
  assert.match(await headerOf(PACKED), /等待卖家发货 导出图片\s+图片已打包 \/未下载\/表格未下载/);
  assert.match(await headerOf('4012000000000000103'), /等待买家确认收货/);
  assert.equal(await s.driver.executeScript(
    "return document.querySelector('.order-row[data-tid=\"4012000000000000103\"] .order-row-header .seller-flag').dataset.colour"), '#00FE52');
  assert.match(await s.driver.executeScript("return document.querySelector('.el-pagination__total').textContent"), /共 \d+ 条/);
});

// The first sub-order's two pictures are listed by the service (with their copies): previews.
test('the side bar draws its entries with the web service\'s icon font', async () => {
  await openOrderList();
  const faces = await waitFor('the icon font', () => s.driver.executeScript(`
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'iconfont');
    return faces.length && faces.every((f) => f.status === 'loaded' || f.status === 'error')
      ? faces.map((f) => f.status) : null;`), 20000);
  assert.deepEqual(faces, ['loaded']);
  // Each glyph is the font's own, one em (16 px) wide.
  const widths = await s.driver.executeScript(
    "return [...document.querySelectorAll('.nav_menu_item .iconfont')].map((i) => i.getBoundingClientRect().width)");
  assert.deepEqual(widths, [16, 16]);
});

test('an expanded row shows its pictures from the image host', async () => {
  await click('.order-row-header__expand', '', PACKED);
  const pictures = await waitFor('the tiles loaded', async () => {
    const state = await s.driver.executeScript(`
      const block = document.querySelector('.order-row[data-tid="${PACKED}"] .order-item-block');
      const tiles = block ? [...block.querySelectorAll('.order-picture-tile')] : [];
      return tiles.map((t) => { const img = t.querySelector('img');
        return { src: img.src, loaded: img.complete && img.naturalWidth > 0, mark: !!t.querySelector('.order-picture-tile__loading'),
          copy: (t.querySelector('.order-picture-tile__copy') || {}).textContent }; });`);
    return state.length > 0 && state.every((t) => t.loaded && !t.mark) ? state : null;
  }, 30000);
  for (const tile of pictures) assert.match(tile.src, /^http:\/\/127\.0\.0\.1:18081\/custom\/101\/.*&preview=true$/);
  assert.deepEqual(pictures.map((t) => t.copy), ['x2', 'x1']);
  assert.deepEqual(requests('TRADE_IMG_LIST').some((r) => r.request.data.url_list.some((u) => u.includes('/custom/101/front.png'))), true);
  const served = servers.webRequests().filter((r) => r.role === 'image' && r.path.startsWith('/custom/101/'));
  assert.ok(served.length >= 2 && served.every((r) => r.status === 200), JSON.stringify(served));
});

test('the eye shows the decrypted receiver', async () => {
  await click('.order-receiver-line__eye.is-open', '', PACKED);
  await waitFor('the decrypted address', async () =>
    (await find('.order-receiver-line__text', '王小满  13800001234  杭州市西湖区文三路 90 号', PACKED)) !== null);
  assert.equal(JSON.stringify(requests('KVT_ORDER_OAID').at(-1).request),
    `{"command":"KVT_ORDER_OAID","token":"${TOKEN}","data":{"tid":"${PACKED}"}}`);
  assert.match(await headerOf(PACKED), /收货人:王小满/);
});

test('a memo saved shows after a reload', async () => {
  await click('.order-item-block__remark', '订单确认并备注', PACKED);
  const memo = await waitFor('the remark dialog', () => find('.remark-modal textarea'));
  await memo.clear();
  await memo.sendKeys('已核对 刻字');
  await click('.remark-modal button', '确认');
  await waitFor('the saved toast', async () => (await toasts()).includes(`单号：${PACKED} 备注成功`));
  const saved = requests('TRADE_MEMO_UPDATE').at(-1).request;
  assert.deepEqual(saved.data, {
    tid: PACKED, token: TOKEN, user_nick: '云织小铺', seller_remarks: '；', flag: 2, memo: '已核对 刻字', seller_id: '2200001001',
  });
  // Half a second later the row is refreshed with the service's flag.
  await waitFor('the refreshed flag', () => s.driver.executeScript(
    `return document.querySelector('.order-row[data-tid="${PACKED}"] .order-row-header .seller-flag')`));

  await s.driver.navigate().refresh();
  assert.equal(await s.pageUp(), '#/mainApp');
  await openOrderList();
  assert.equal(await s.driver.executeScript(
    `return document.querySelector('.order-row[data-tid="${PACKED}"] .order-row-header .seller-flag').dataset.colour`), '#FFF14E');
  await click('.order-row-header__expand', '', PACKED);
  const line = await waitFor('the memo line', () => find('.order-item-block__memo', '', PACKED));
  assert.equal((await line.getText()).trim(), '：已核对 刻字');
});

test('" 一键复制 " copies the address', async () => {
  await click('.order-receiver-line__copy', '一键复制', PACKED);
  await waitFor('the copy toast', async () => (await toasts()).includes('地址已复制到剪贴板'));
});

test('a memo the service refuses comes back in the dialog and can be sent again', async () => {
  await servers.setKnobs({ TRADE_MEMO_UPDATE: { refuse: '服务繁忙', times: 1 } });
  await click('.order-item-block__remark', '订单确认并备注', PACKED);
  const memo = await waitFor('the remark dialog', () => find('.remark-modal textarea'));
  // Emptied the way typing does, so that the dialog's own copy follows.
  await s.driver.executeScript("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", memo);
  await memo.sendKeys('加急 重刻');
  await click('.remark-modal button', '确认');
  await waitFor('the refusal toast', async () => (await toasts()).includes('服务繁忙'));
  const again = await waitFor('the dialog again', () => find('.remark-modal textarea'));
  assert.equal(await s.driver.executeScript('return arguments[0].value', again), '加急 重刻');

  await click('.remark-modal button', '确认');
  await waitFor('the saved toast', async () => (await toasts()).includes(`单号：${PACKED} 备注成功`));
  assert.deepEqual(requests('TRADE_MEMO_UPDATE').slice(-2).map((r) => r.request.data.memo), ['加急 重刻', '加急 重刻']);
  assert.equal(await find('.remark-modal'), null);
});

test('packing refreshes the row', async () => {
  await click('.order-row-header__expand', '', REFUNDABLE);
  // Created two minutes ago: the header offers no "打包" yet, the last block does.
  assert.equal(await find('.order-row-header__pack', '', REFUNDABLE), null);
  // The memo saved before refreshes its own row on a timer, which may fall in between.
  const refreshes = () => requests('GET_ORDER_TID').filter((r) => r.request.data.tid === REFUNDABLE).length;
  const refreshedBefore = refreshes();
  await click('.order-item-block__pack', '图片打包', REFUNDABLE);
  await waitFor('the packing toast', async () => (await toasts()).includes('订单正打包中，请稍后刷新页面重新查看'));
  await waitFor('the packed header', async () => /图片已打包/.test(await headerOf(REFUNDABLE)));
  assert.deepEqual(requests('KVT_ORDER_ZIP').map((r) => r.request.data), [{ tid: REFUNDABLE, seller_id: '2200001001' }]);
  assert.equal(refreshes(), refreshedBefore + 1);
  await click('.order-row-header__expand', '', REFUNDABLE);
});

test('a refund is sent once confirmed and not when cancelled', async () => {
  await click('.order-row-header__expand', '', REFUNDABLE);
  await click('.order-item-block__refund-agree', '问题订单，允许退款', REFUNDABLE);
  await click('.el-message-box__btns button', '取消');
  await waitFor('the cancel toast', async () => (await toasts()).includes('已取消退款'));
  assert.equal(requests('RP_REFUNDS_AGREE').length, 0);

  await sleep(500);
  await click('.order-item-block__refund-agree', '问题订单，允许退款', REFUNDABLE);
  await click('.el-message-box__btns button', '确定');
  await waitFor('the refund toast', async () => (await toasts()).includes('已允许退款'));
  assert.equal(JSON.stringify(requests('RP_REFUNDS_AGREE')[0].request),
    `{"command":"RP_REFUNDS_AGREE","token":"${TOKEN}","data":{"trade_id":"${REFUNDABLE}"}}`);
  assert.equal((await servers.trade(REFUNDABLE)).status, 'TRADE_CLOSED');
});

test('paging to page 2 and a page size of 50', async () => {
  await click('.el-pagination .btn-next');
  await waitFor('page 2', () => requests('GET_TRADES_SOLD_NEW').some((r) => r.request.data.page_no === 2));
  await waitFor('the rows of page 2', async () =>
    (await s.driver.executeScript("return document.querySelectorAll('.order-row').length")) === EXTRA_TRADES + FIXTURE_TRADES - 15);
  await click('.el-pagination__sizes .el-select__wrapper');
  const option = await waitFor('the shown 50 option', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.el-select-dropdown__item')].find((e) => e.textContent.trim() === '50条/页' && e.offsetParent) || null"));
  await sleep(300);
  await option.click();
  await waitFor('page 1 of 50', () => requests('GET_TRADES_SOLD_NEW').some((r) => r.request.data.page_size === 50));
  assert.deepEqual(requests('GET_TRADES_SOLD_NEW').at(-1).request.data.page_no, 1);
  await waitFor('all rows on one page', async () =>
    (await s.driver.executeScript("return document.querySelectorAll('.order-row').length")) === EXTRA_TRADES + FIXTURE_TRADES);
});

test('a refused load shows the service text and keeps the rows', async () => {
  const before = await s.driver.executeScript("return document.querySelectorAll('.order-row').length");
  await servers.setKnobs({ GET_TRADES_SOLD_NEW: { refuse: '服务维护中' } });
  await click('.order-filter-bar__option', '已备注');
  await waitFor('the refusal toast', async () => (await toasts()).includes('服务维护中'));
  assert.equal(await s.driver.executeScript("return document.querySelectorAll('.order-row').length"), before);
  await servers.clearKnobs();
});

test("the page's policy refused nothing the page loads: pictures, the logo, the icon font", () => {
  assert.doesNotMatch(s.output, /CONSOLE SECURITY ERROR Refused .*Content Security Policy/);
});

test('no token reaches standard output', () => {
  assert.ok(s.output.includes('CONSOLE LOG'), 'the page wrote console lines');
  assert.ok(!s.output.includes(TOKEN), 'the access token was printed');
});
