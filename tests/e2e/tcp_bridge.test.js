// The TCP bridge in the real program against the stand-in order service: a reply that comes
// after the read time never answers a later request, of whatever kind.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Session, sleep } = require('./harness');
const { StandIn } = require('./stand_in');

let s;
let servers;
before(async () => {
  servers = await new StandIn().start({ orderPort: 0, webPorts: 'free' });
  s = await new Session().start();
});
after(async () => {
  if (s) await s.stop();
  if (servers) await servers.stop();
});

function send(request, readTimeout) {
  return s.value('tcp_request_command', {
    api: {
      command: 'tcp_send',
      data: { host: '127.0.0.1', port: servers.orderPort, request_data: JSON.stringify(request), read_timeout: readTimeout },
    },
  });
}

// The service's answer to a ping, read from the bridge's reply.
function pong(reply) {
  assert.equal(reply.success, true, JSON.stringify(reply));
  return JSON.parse(reply.data.response).data.data.pong;
}

test('a reply delayed past the read time never answers the next request', async () => {
  await servers.setKnobs({ EXCHANGE_TOKEN: { delay_ms: 3000, times: 1 } });
  const late = await send({ command: 'EXCHANGE_TOKEN', code: 'stand-in-code-yunzhi' }, 1);
  assert.deepEqual(late, { success: false, error_message: '读取响应超时' });

  // Sent at once, and again after the late reply was due: each gets its own answer.
  assert.equal(pong(await send({ action: 'ping', timestamp: 1001 }, 10)), 1001);
  await sleep(2500);
  const again = await send({ action: 'ping', timestamp: 1002 }, 10);
  assert.equal(pong(again), 1002);

  // The late reply's connection was closed by the program; the pings went on a new one.
  const log = servers.orderLog();
  const exchange = log.find((r) => r.request && r.request.command === 'EXCHANGE_TOKEN').connection;
  const pings = log.filter((r) => r.request && r.request.action === 'ping').map((r) => r.connection);
  assert.ok(log.some((r) => r.connection === exchange && r.event === 'closed'));
  assert.equal(new Set(pings).size, 1);
  assert.notEqual(pings[0], exchange);
  assert.ok((await s.value('tcp_get_active_connections')).includes(again.connection_id));
});
