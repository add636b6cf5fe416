// The setup step fits "main" to the screen: at least 1500 logical pixels wide → 1500 × 800,
// resizable, centred; narrower → maximised and fixed.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { Session, SCREEN, waitFor } = require('./harness');

const [screenWidth, screenHeight] = SCREEN.split('x').map(Number);
// The window manager's work area of the screen: x, y, width, height.
const workArea = () =>
  execFileSync('xprop', ['-root', '_NET_WORKAREA'], { env: s.env, encoding: 'utf8' })
    .split('=')[1].split(',').slice(0, 4).map(Number);
const wide = screenWidth >= 1500;
let s;

before(async () => {
  s = await new Session().start();
});
after(async () => {
  if (s) await s.stop();
});

test('the setup step writes the screen width and the mode it chose', async () => {
  await waitFor('the setup lines', () => s.output.includes('阈值'));
  assert.match(s.output, new RegExp(`🖥️ 屏幕宽度: ${screenWidth}px \\(阈值: 1500px\\)`));
  assert.ok(
    s.output.includes(wide ? '💻 大屏幕模式: 固定1500px宽度' : '📱 小屏幕模式: 最大化窗口'),
    s.output);
});

test(`main is sized for a ${SCREEN} screen`, async () => {
  const check = async () => {
    const size = await s.value('plugin:window|inner_size', { label: 'main' });
    const maximized = await s.value('plugin:window|is_maximized', {});
    const resizable = await s.value('plugin:window|is_resizable', {});
    const visible = await s.value('plugin:window|is_visible', {});
    return { size, maximized, resizable, visible };
  };
  if (wide) {
    const state = await waitFor('1500 × 800', async () => {
      const st = await check();
      return st.size.width === 1500 && st.size.height === 800 ? st : null;
    });
    assert.deepEqual(state, { size: { width: 1500, height: 800 }, maximized: false, resizable: true, visible: true });
    // Centred on the screen; the frame the window manager adds is a few pixels at most.
    const inner = await s.value('plugin:window|inner_position', {});
    const frameX = (screenWidth - 1500) / 2;
    const frameY = (screenHeight - 800) / 2;
    assert.ok(Math.abs(inner.x - frameX) <= 40, `x ${inner.x} vs ${frameX}`);
    assert.ok(Math.abs(inner.y - frameY) <= 60, `y ${inner.y} vs ${frameY}`);
    // Not below the minimum size.
    await s.value('plugin:window|set_size', { width: 800, height: 400 });
    const shrunk = await waitFor('a size request to be handled', async () =>
      s.value('plugin:window|inner_size', {}));
    assert.ok(shrunk.width >= 1500 && shrunk.height >= 800, JSON.stringify(shrunk));
  } else {
    const state = await waitFor('maximised', async () => {
      const st = await check();
      return st.maximized && !st.resizable ? st : null;
    });
    assert.equal(state.visible, true);
    // The work area, frame included, and nearly all of it: the page's bottom is on the screen.
    const [areaX, areaY, areaWidth, areaHeight] = workArea();
    const geometry = await waitFor('the frame inside the work area', async () => {
      const g = {
        inner: await s.value('plugin:window|inner_size', {}),
        outer: await s.value('plugin:window|outer_size', {}),
        at: await s.value('plugin:window|outer_position', {}),
        page: await s.value('plugin:window|inner_position', {}),
      };
      return g.at.x >= areaX && g.at.y >= areaY && g.at.x + g.outer.width <= areaX + areaWidth &&
        g.at.y + g.outer.height <= areaY + areaHeight ? g : null;
    }, 10000).catch(async (e) => {
      const outer = await s.value('plugin:window|outer_size', {});
      const at = await s.value('plugin:window|outer_position', {});
      throw new Error(`${e.message}: frame ${JSON.stringify({ at, outer })}, work area ${workArea()}`);
    });
    assert.ok(geometry.inner.width >= areaWidth - 10, JSON.stringify(geometry));
    assert.ok(geometry.inner.height >= areaHeight - 60, JSON.stringify(geometry));
    assert.ok(geometry.page.y + geometry.inner.height <= areaY + areaHeight, JSON.stringify(geometry));
  }
});

test('the monitor is reported in physical pixels', async () => {
  const monitor = await s.value('plugin:window|current_monitor', {});
  assert.deepEqual(monitor.size, { width: screenWidth, height: screenHeight });
  assert.equal(monitor.scaleFactor, 1);
  assert.equal((await s.value('plugin:window|available_monitors', {})).length, 1);
});
