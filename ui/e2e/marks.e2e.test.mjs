// Marks drawn inside small round shapes keep clear of their edges on the narrowest and the default
// panel: the System card's figure inside its ring's stroke, and the halo tray's active circle as far
// from the tray's rounded ends as the tray's padding sets it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, emit } from './harness.mjs';

const newPage = browserForFile();

const SIZES = [
  { islandSize: 'small', layout: 'compact' },
  { islandSize: 'large', layout: 'wide' },
];
// What the ring's figure leaves between itself and the stroke, at the least.
const CLEAR_PX = 1.5;

async function open(settings, answers = {}) {
  const page = await newPage({ settings, answers, reducedMotion: 'reduce' });
  await emit(page, 'notch-hover', true);
  await page.locator('.notch.is-expanded').waitFor();
  await page.waitForFunction(() => {
    const el = document.querySelector('.notch');
    const key = `${el.offsetWidth}x${el.offsetHeight}`;
    const same = window.__lastBox === key;
    window.__lastBox = key;
    return same && el.getAnimations().length === 0;
  }, null, { polling: 150 });
  return page;
}

test('the ring\'s widest figure keeps clear of its stroke', async () => {
  const answers = { system_stats: { cpu: 100, cpuTemp: 48, ram: 100, battery: 100, disk: 40, downBps: 0, upBps: 0 } };
  for (const look of ['classic', 'halo']) {
    for (const size of SIZES) {
      const page = await open({ look, ...size }, answers);
      try {
        const ring = page.locator('.layer-expanded .sys-ring').first();
        await ring.locator('.sys-ring-text', { hasText: '100%' }).waitFor();
        const room = await ring.evaluate((el) => {
          const svg = el.querySelector('svg');
          const track = el.querySelector('.sys-ring-track');
          const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
          const opening = (track.r.baseVal.value - parseFloat(getComputedStyle(track).strokeWidth) / 2) * scale;
          const text = el.querySelector('.sys-ring-text');
          const range = document.createRange();
          range.selectNodeContents(text);
          const box = range.getBoundingClientRect();
          // The figures' ink: the text's width and about three quarters of its size in height (the
          // line box is taller than the digits).
          const height = 0.75 * parseFloat(getComputedStyle(text).fontSize);
          return opening - Math.hypot(box.width / 2, height / 2);
        });
        assert.ok(room >= CLEAR_PX, `${look} ${size.islandSize}/${size.layout}: "100%" comes within ${room.toFixed(1)} px of the ring's stroke`);
      } finally {
        await page.close();
      }
    }
  }
});

test('halo: the active tray circle keeps clear of the tray\'s rounded ends', async () => {
  for (const size of SIZES) {
    for (const [which, label] of [['first', 'Home'], ['last', null]]) {
      const page = await open({ look: 'halo', ...size });
      try {
        const button = which === 'first'
          ? page.locator('.layer-expanded .dock-btn').first()
          : page.locator('.layer-expanded .dock-btn').last();
        if (label == null) await button.click();
        await page.locator(`.layer-expanded .dock-btn.is-active`).waitFor();
        const { room, padding } = await button.evaluate((btn) => {
          const dock = btn.closest('.dock').getBoundingClientRect();
          const padding = parseFloat(getComputedStyle(btn.closest('.dock')).paddingTop);
          const b = btn.getBoundingClientRect();
          // The fill: the button's own background, or a circle drawn before its icon.
          const before = getComputedStyle(btn, '::before');
          const drawn = before.content !== 'none' && before.content !== 'normal';
          const fill = drawn
            ? { w: parseFloat(before.width), h: parseFloat(before.height), cx: b.left + b.width / 2, cy: b.top + b.height / 2 }
            : { w: b.width, h: b.height, cx: b.left + b.width / 2, cy: b.top + b.height / 2 };
          // Both are rounded to pills: a pill is the points within its radius of its middle segment.
          const R = dock.height / 2;
          const trayLeft = dock.left + R;
          const trayRight = dock.right - R;
          const r = Math.min(fill.w, fill.h) / 2;
          const ends = fill.w >= fill.h
            ? [[fill.cx - (fill.w / 2 - r), fill.cy], [fill.cx + (fill.w / 2 - r), fill.cy]]
            : [[fill.cx, fill.cy - (fill.h / 2 - r)], [fill.cx, fill.cy + (fill.h / 2 - r)]];
          const room = Math.min(...ends.map(([x, y]) => {
            const nearest = Math.min(Math.max(x, trayLeft), trayRight);
            return R - (Math.hypot(x - nearest, y - (dock.top + R)) + r);
          }));
          return { room, padding };
        });
        // A button narrower than it is tall stretches a pill-shaped fill towards the tray's corners.
        assert.ok(room >= padding - 0.25, `${size.islandSize}/${size.layout}, ${which} button: the active circle comes within ${room.toFixed(1)} px of the tray's end (its padding: ${padding} px)`);
      } finally {
        await page.close();
      }
    }
  }
});
