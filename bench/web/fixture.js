// A fixture for the order list's benchmarks: the stand-in's fixture with its trades replaced by
// `trades` copies of one customised trade, `subOrders` sub-orders each, written to a temporary file.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const FIXTURE = path.join(__dirname, '..', '..', 'tests', 'support', 'stand_in', 'fixtures', 'orders.json');

function benchFixture({ trades: count, subOrders, tidPrefix }) {
  const data = JSON.parse(fs.readFileSync(FIXTURE, 'utf8'));
  const model = data.trades.find((t) => t.tid === '4012000000000000101');
  const trades = [];
  for (let n = 0; n < count; n++) {
    const tid = `${tidPrefix}${String(n).padStart(15, '0')}`;
    const orders = Array.from({ length: subOrders }, (_, k) => {
      const order = JSON.parse(JSON.stringify(model.orders[k % model.orders.length]));
      order.oid = `${tid}${k}`;
      order.orderId = order.oid;
      return order;
    });
    trades.push({ ...JSON.parse(JSON.stringify(model)), tid, created: `2026-12-${String(1 + (n % 9)).padStart(2, '0')} 10:00:00`, orders });
  }
  data.trades = trades;
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-bench-')), 'orders.json');
  fs.writeFileSync(file, JSON.stringify(data));
  return file;
}

module.exports = { benchFixture };
