// The floating ball in the real program: real downloads queued by the main window's page from a
// loopback server reach the ball through "download-progress"; the ball shows, expands and
// collapses at its sizes, drops deleted tasks, and is dragged with the real pointer.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { waitFor, sleep } = require('./harness');
const { PageSession, BALL_STATE } = require('./page_harness');

const TOKEN = 'FLOAT-E2E-ACCESS-7f3a91';
const SHOP = { nick: '浮球小店:客服', type: 'tb', seller_id: '77', access_token: TOKEN };

// Archives whose bodies arrive in `chunks` pieces `gapMs` apart, so that a download is seen
// running for a while. The server ends with the test.
function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const chunks = Number(url.searchParams.get('chunks') || 1);
    const gapMs = Number(url.searchParams.get('gap') || 0);
    const piece = Buffer.alloc(1024, 7);
    if (url.pathname.startsWith('/missing')) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': String(chunks * piece.length) });
    let sent = 0;
    const next = () => {
      if (res.destroyed) return;
      res.write(piece);
      if (++sent === chunks) res.end();
      else setTimeout(next, gapMs);
    };
    next();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let s;
let server;
let base;
let saveDir;
before(async () => {
  server = await startServer();
  server.unref();
  base = `http://127.0.0.1:${server.address().port}`;
  s = await new PageSession().start();
  saveDir = path.join(s.root, 'downloads');
  fs.mkdirSync(saveDir);
  s.floatHandle = await s.waitForPage('float');
  await s.driver.switchTo().window(s.mainHandle);
});
after(async () => {
  if (s) await s.stop();
  if (server) server.close();
});

const inFloat = async (script, ...args) => {
  await s.driver.switchTo().window(s.floatHandle);
  try {
    return await s.driver.executeScript(script, ...args);
  } finally {
    await s.driver.switchTo().window(s.mainHandle);
  }
};

const ball = () => inFloat(BALL_STATE);
const floatSize = () => s.value('plugin:window|inner_size', { label: 'float' });
const sized = (width, height) => waitFor(`the ball at ${width} × ${height}`, async () => {
  const size = await floatSize();
  return size.width === width && size.height === height;
});

// A real click of the X server at a point of the ball's window.
async function clickBall(x, y) {
  const at = await s.value('plugin:window|inner_position', { label: 'float' });
  s.pointer(at.x + x, at.y + y, 1);
}

async function download(query, fileName) {
  const taskId = await s.value('add_download_task',
    { url: `${base}/${fileName}?${query}`, fileNameDown: '', userinfo: SHOP, saveDir });
  await s.value('start_download', { taskId });
  return taskId;
}

test('the ball starts collapsed at its place, with "展开总览" and its close control', async () => {
  await sized(170, 50);
  await waitFor('the default place', async () => {
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return at.x === 500 && at.y === 100;
  });
  const shown = await waitFor('the ball', async () => {
    const b = await ball();
    return b.label ? b : null;
  });
  assert.deepEqual(shown, { label: '展开总览', badge: null, close: '关闭悬浮球', strip: null, summary: null, groups: [] });
  await clickBall(100, 30);
  await sized(510, 610);
  const open = await waitFor('the empty panel', async () => {
    const b = await ball();
    return b.summary ? b : null;
  });
  assert.equal(open.label, '收起总览');
  assert.equal(open.summary, '总计:0 个任务下载中:0 个已完成:0 个');
  assert.equal(await inFloat("return document.querySelector('.float-empty').textContent"), '📥没有下载任务');
  await clickBall(100, 30);
  await sized(170, 50);
});

test('a running download shows on the ball and its panel until it is done', async () => {
  const taskId = await download('chunks=6&gap=700', 'slow.zip');
  const running = await waitFor('the running download', async () => {
    const b = await ball();
    return b.badge === '1' ? b : null;
  });
  assert.equal(running.close, null);
  assert.match(running.strip, /^\d+%$/);

  await clickBall(100, 30);
  await sized(510, 610);
  const panel = await waitFor('the task in the panel', async () => {
    const b = await ball();
    return b.groups.length === 1 ? b : null;
  });
  assert.equal(panel.groups[0].nick, '浮球小店:客服');
  assert.equal(panel.groups[0].status, '1个下载中');
  assert.deepEqual(panel.groups[0].tasks[0].slice(0, 2), ['slow.zip', '下载中']);

  const done = await waitFor('the download to complete', async () => {
    const b = await ball();
    return b.groups[0] && b.groups[0].status === '已完成' ? b : null;
  }, 30000);
  assert.deepEqual(done.groups, [
    { nick: '浮球小店:客服', status: '已完成', bar: '100.0%', tasks: [['slow.zip', '已完成', '6 KB']] },
  ]);
  assert.equal(done.summary, '总计:1 个任务下载中:0 个已完成:1 个');
  assert.equal(done.badge, null);
  assert.equal(done.close, '关闭悬浮球');
  assert.equal(fs.statSync(path.join(saveDir, 'slow.zip')).size, 6 * 1024);

  // A failed download shows its error, in red, before the finished one.
  await download('chunks=1', 'missing.zip');
  const failed = await waitFor('the failed download', async () => {
    const b = await ball();
    return b.groups[0].tasks.length === 2 ? b : null;
  });
  assert.deepEqual(failed.groups[0].tasks, [
    ['missing.zip', '服务器返回错误状态: 404 Not Found', '0 B'],
    ['slow.zip', '已完成', '6 KB'],
  ]);
  assert.equal(failed.groups[0].status, '等待中');
  assert.equal(await inFloat("return getComputedStyle(document.querySelector('.task-status_Error')).color"),
    'rgb(255, 0, 0)');
  assert.ok(taskId);
  await clickBall(100, 30);
  await sized(170, 50);
});

test('"deleteTask-float" from the main window drops the account\'s tasks from the ball', async () => {
  await clickBall(100, 30);
  await waitFor('the panel', async () => (await ball()).groups.length === 1);
  const listed = await s.value('get_download_tasks');
  const slow = listed.find((t) => t.final_file_name_actual === 'slow.zip');
  await s.value('plugin:event|emit', {
    event: 'deleteTask-float', payload: { type: 'one', data: { nick: '浮球小店_tb', taskId: slow.id } } });
  await waitFor('the task to go', async () =>
    !(await ball()).groups[0].tasks.some((t) => t[0] === 'slow.zip'));
  await s.value('plugin:event|emit', { event: 'deleteTask-float', payload: { type: 'all', data: { nick: '浮球小店_tb' } } });
  await waitFor('the group to empty', async () => (await ball()).groups[0].tasks.length === 0);
  assert.equal((await ball()).groups[0].nick, '浮球小店:客服');
  await clickBall(100, 30);
  await sized(170, 50);
});

test('dragging the bar with the pointer moves the ball, saves its place and does not toggle it', async () => {
  const from = await s.value('plugin:window|outer_position', { label: 'float' });
  const env = s.env;
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env });
  xdo('mousemove', from.x + 100, from.y + 30);
  xdo('mousedown', 1);
  // A few pixels turn the press into a drag of the window manager, which then follows the pointer.
  xdo('mousemove', from.x + 105, from.y + 30);
  await sleep(300);
  for (let step = 1; step <= 10; step++) {
    xdo('mousemove', from.x + 105 + step * 30, from.y + 30 + step * 20);
    await sleep(50);
  }
  await sleep(300);
  xdo('mouseup', 1);
  const to = await waitFor('the ball to move', async () => {
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return at.x !== from.x || at.y !== from.y ? at : null;
  });
  await sleep(300);
  const settled = await s.value('plugin:window|outer_position', { label: 'float' });
  assert.ok(Math.abs(settled.x - (from.x + 300)) <= 10 && Math.abs(settled.y - (from.y + 200)) <= 10,
    `moved from ${JSON.stringify(from)} to ${JSON.stringify(to)}, ${JSON.stringify(settled)}`);
  const saved = await waitFor('the saved place', async () => {
    const text = await inFloat("return localStorage.getItem('float_ball_window_position')");
    return text ? JSON.parse(text) : null;
  });
  assert.deepEqual({ x: saved.x, y: saved.y }, settled);
  assert.equal(await floatSize().then((size) => size.height), 50);
  assert.equal((await ball()).summary, null);

  // The ball comes back at its saved place when its page loads again.
  await s.value('plugin:window|set_position', { label: 'float', x: 0, y: 0 });
  await s.driver.switchTo().window(s.floatHandle);
  await s.driver.navigate().refresh();
  await s.pageUp();
  await s.driver.switchTo().window(s.mainHandle);
  await waitFor('the restored place', async () => {
    const at = await s.value('plugin:window|outer_position', { label: 'float' });
    return at.x === saved.x && at.y === saved.y;
  });
});

test('no token reaches the output or the console lines', async () => {
  assert.ok(s.consoleCount('tasktask') > 0);
  assert.ok(!s.output.includes(TOKEN));
});
