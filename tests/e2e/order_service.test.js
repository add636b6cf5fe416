// The page's order-service client in the test-mode program against the stand-in order service
// (127.0.0.1:9000): requests of one connection key share one connect exchange across page
// instances, and a service that never answers ends the request after its read time.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor } = require('./harness');
const { PageSession } = require('./page_harness');
const { StandIn } = require('./stand_in');

const TOKEN = 'stand-in-access-yunzhi-1';
const ACCOUNT = { nick: '云织小铺', type: 'tb', seller_id: '2200001001', access_token: TOKEN, expires_in: 7200, lastLoginTime: Date.now() };

let s;
let servers;
before(async () => {
  servers = await new StandIn().start();
  s = await new PageSession().start();
  await s.driver.switchTo().window(s.mainHandle);
});
after(async () => {
  if (s) await s.stop();
  if (servers) await servers.stop();
});

const loads = () => servers.orderRequests().filter((r) => r.request.command === 'GET_TRADES_SOLD_NEW');
const connects = () => servers.orderRequests().filter((r) => r.request.action === 'connect');

const LOADED =
  "return document.querySelectorAll('.order-row').length > 0 && !document.querySelector('.el-loading-mask')";

async function showOrderList() {
  await s.driver.executeScript(
    "localStorage.setItem('currentAccount', arguments[0]); location.hash = '#/'; setTimeout(() => { location.hash = '#/mainApp' }, 50)",
    JSON.stringify(ACCOUNT));
}

test('one connect exchange serves every order list of the page', async () => {
  for (let round = 1; round <= 3; round++) {
    await showOrderList();
    await waitFor(`load ${round}`, () => loads().length >= round, 60000);
    await waitFor('the rows', () => s.driver.executeScript(LOADED), 60000);
  }
  assert.equal(loads().length, 3);
  assert.equal(connects().length, 1);
  // The connect message went first, on the connection that then carried the loads.
  const log = servers.orderRequests();
  assert.equal(log[0].request.action, 'connect');
  assert.ok(loads().every((r) => r.connection === log[0].connection));
  assert.ok(!s.output.includes(TOKEN), 'a token reached the program output');
});

test('a service that never answers ends the load after its read time', async () => {
  await servers.setKnobs({ GET_TRADES_SOLD_NEW: { silent: true } });
  const before = loads().length;
  const started = Date.now();
  await showOrderList();
  await waitFor('the request', () => loads().length > before, 60000);
  const toast = await waitFor('the failure toast', () => s.driver.executeScript(
    "return [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent.trim()).find((t) => t === '加载订单列表失败') || null"),
  90000);
  const took = Date.now() - started;
  assert.equal(toast, '加载订单列表失败');
  // 10 s of read time, and the reply pause; generous for a loaded machine.
  assert.ok(took >= 9000, `ended after ${took} ms`);
  await servers.clearKnobs();
});
