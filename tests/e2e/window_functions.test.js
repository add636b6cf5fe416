// The window functions each window asks for, as a window manager that follows them (Metacity)
// turns them into the actions it allows: the floating ball may only be moved and closed.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, METACITY } = require('./harness');
const { PageSession } = require('./page_harness');

let s;
before(async () => {
  s = await new PageSession().start({ windowManager: METACITY });
  await s.waitForPage('float');
});
after(async () => {
  if (s) await s.stop();
});

const allowed = (title) =>
  waitFor(`the actions allowed on ${title}`, () => {
    const actions = s.windowFunctions(title).allowed;
    return actions.length ? actions : null;
  });

test('the floating ball cannot be minimised, maximised or resized; main can', async () => {
  const ball = await allowed('悬浮球');
  for (const action of ['MOVE', 'CLOSE']) assert.ok(ball.includes(`_NET_WM_ACTION_${action}`), ball.join());
  for (const action of ['MINIMIZE', 'MAXIMIZE_HORZ', 'MAXIMIZE_VERT', 'RESIZE']) {
    assert.ok(!ball.includes(`_NET_WM_ACTION_${action}`), ball.join());
  }
  const main = await allowed('云织匣');
  for (const action of ['MOVE', 'CLOSE', 'MINIMIZE', 'MAXIMIZE_HORZ', 'MAXIMIZE_VERT', 'RESIZE']) {
    assert.ok(main.includes(`_NET_WM_ACTION_${action}`), main.join());
  }
});
