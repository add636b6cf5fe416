// The Node side of the stand-in services: start on free ports, knobs, logs, a taken port, stop.
'use strict';

const assert = require('node:assert/strict');
const net = require('node:net');
const { test } = require('node:test');
const { StandIn } = require('./stand_in');

function exchange(port, lines) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection({ host: '127.0.0.1', port });
    const replies = [];
    let text = '';
    socket.on('connect', () => socket.write(lines.map((l) => `${JSON.stringify(l)}\n`).join('')));
    socket.on('data', (chunk) => {
      text += chunk;
      const parts = text.split('\n');
      text = parts.pop();
      replies.push(...parts.map((p) => JSON.parse(p)));
      if (replies.length === lines.length) {
        socket.end();
        resolve(replies);
      }
    });
    socket.on('error', reject);
  });
}

test('stand-in services start on free ports, take knobs, log requests and stop', async () => {
  const servers = await new StandIn().start({
    orderPort: 0,
    webPorts: 'free',
    knobs: { KVT_ORDER_ZIP: { refuse: '打包服务繁忙' } },
  });
  try {
    const token = 'stand-in-access-yunzhi-1';
    const [connect, refused] = await exchange(servers.orderPort, [
      { action: 'connect', timestamp: 1 },
      { command: 'KVT_ORDER_ZIP', token, data: { tid: '4012000000000000102', seller_id: '2200001001' } },
    ]);
    assert.equal(connect.data.success, true);
    assert.deepEqual(refused.data, { success: false, data: {}, errorMessage: '打包服务繁忙' });
    await servers.clearKnobs();
    await exchange(servers.orderPort, [{ command: 'DOWNLOAD_ORDER_PIC', token, data: { tid: '4012000000000000101' } }]);
    assert.equal((await servers.trade('4012000000000000101')).imgdownload, true);
    assert.deepEqual(
      servers.orderRequests().map((r) => r.request.command ?? r.request.action),
      ['connect', 'KVT_ORDER_ZIP', 'DOWNLOAD_ORDER_PIC'],
    );
    await servers.reset();
    assert.equal((await servers.trade('4012000000000000101')).imgdownload, false);

    const archive = await fetch(`${servers.webBase('api')}/zip/4012000000000000101.zip`, {
      headers: { Range: 'bytes=2-' },
    });
    assert.equal(archive.status, 206);
    assert.match(archive.headers.get('content-range'), /^bytes 2-\d+\/\d+$/);
    await archive.arrayBuffer();
    assert.deepEqual(
      servers.webRequests().map((r) => [r.role, r.path, r.status]),
      [['api', '/zip/4012000000000000101.zip', 206]],
    );

    await assert.rejects(new StandIn().start({ orderPort: servers.orderPort, webPorts: 'free', portWaitMs: 0 }), {
      message: new RegExp(`127\\.0\\.0\\.1:${servers.orderPort} is in use: `),
    });
  } finally {
    await servers.stop();
  }
  await assert.rejects(exchange(servers.orderPort, [{ action: 'ping', timestamp: 2 }]), { code: 'ECONNREFUSED' });
});
