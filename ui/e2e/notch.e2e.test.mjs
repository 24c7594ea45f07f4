import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { BOUND_MS, browserForFile, calls, emit, RESULTS } from './harness.mjs';

const newPage = browserForFile();

before(async () => {
  await mkdir(RESULTS, { recursive: true });
});

const expanded = (page) => page.locator('.notch.is-expanded');
const title = (page) => page.locator('.chrome-title span').textContent();

/** Waits until the notch's box has stopped changing (its size transitions are over). */
async function settled(page) {
  await page.waitForFunction(() => {
    const el = document.querySelector('.notch');
    const key = `${el.offsetWidth}x${el.offsetHeight}`;
    const same = window.__lastBox === key;
    window.__lastBox = key;
    return same && el.getAnimations({ subtree: false }).length === 0;
  }, null, { polling: 150 });
}

async function lastHitRect(page) {
  const sent = await calls(page, 'set_hit_rect');
  return sent.at(-1);
}

/**
 * The last hit rectangle once the page has reported the notch at rest. The page sends its shrunk
 * reach a couple of frames after the outline stops changing, which on a loaded machine can come
 * after the box looks settled here: wait for the reach to equal the outline, then compare all.
 */
async function restedHitRect(page) {
  await page.waitForFunction(() => {
    const last = window.__fake.calls.filter((c) => c.name === 'set_hit_rect').at(-1)?.args;
    return (
      last &&
      last.reachWidth === last.width &&
      last.reachHeight === last.height &&
      last.reachRadiusBottomLeft === last.radiusBottomLeft &&
      last.reachRadiusBottomRight === last.radiusBottomRight &&
      last.shownWidth === last.width &&
      last.shownHeight === last.height
    );
  }, null, { polling: 100, timeout: BOUND_MS }).catch(() => {}); // the comparison below says what differs
  return lastHitRect(page);
}

// A notch at rest may still be on screen only where it is drawn: its reach is its outline, and the
// outline surely on the screen is that outline too.
function atRest(outline) {
  return {
    ...outline,
    shownWidth: outline.width,
    shownHeight: outline.height,
    shownRadiusTopLeft: outline.radiusTopLeft,
    shownRadiusTopRight: outline.radiusTopRight,
    shownRadiusBottomRight: outline.radiusBottomRight,
    shownRadiusBottomLeft: outline.radiusBottomLeft,
    shownShoulder: outline.shoulder,
    reachWidth: outline.width,
    reachHeight: outline.height,
    reachRadiusTopLeft: outline.radiusTopLeft,
    reachRadiusTopRight: outline.radiusTopRight,
    reachRadiusBottomRight: outline.radiusBottomRight,
    reachRadiusBottomLeft: outline.radiusBottomLeft,
    reachShoulder: outline.shoulder,
  };
}

describe('inside the shell (fake bridge)', () => {
  test('hover opens the panel after the dwell and closes it after leaving', async () => {
    const page = await newPage();
    await settled(page);
    await page.mouse.move(430, 20);
    // Only the fake host's watcher reports hover inside the shell: the page ignores its own mouse enter.
    await expanded(page).waitFor();
    await page.mouse.move(430, 660);
    await page.locator('.notch:not(.is-expanded)').waitFor();
    await page.close();
  });

  test('an opening under a pointer on the pill is told with where the pill stood, and its end once the notch has grown', async () => {
    const page = await newPage();
    await settled(page);
    const pill = await page.locator('.notch').boundingBox();
    await page.mouse.move(430, 300);
    await page.mouse.move(430, 14, { steps: 8 });
    await expanded(page).waitFor();
    await settled(page);
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.name === 'notch_opening').length >= 2);
    const told = (await calls(page, 'notch_opening')).map((c) => Object.fromEntries(Object.entries(c).map(([k, v]) => [k, Math.round(v)])));
    const box = { left: pill.x, top: pill.y, right: pill.x + pill.width, bottom: pill.y + pill.height };
    assert.deepEqual(told, [Object.fromEntries(Object.entries(box).map(([k, v]) => [k, Math.round(v)])), {}]);
    await page.close();
  });

  test('the hit rectangle sent matches the rendered notch, collapsed and open, with the outline it draws', async () => {
    const page = await newPage();
    await settled(page);
    const box = await page.locator('.notch').boundingBox();
    assert.deepEqual({ width: box.width, height: box.height }, { width: 264, height: 40 });
    // Square corners at the screen edge, 22 px outer corners, and shoulders beside them.
    const pill = { radiusTopLeft: 0, radiusTopRight: 0, radiusBottomRight: 22, radiusBottomLeft: 22, shoulder: 20 };
    assert.deepEqual(await restedHitRect(page), atRest({ width: 292, height: 54, ...pill }));
    await emit(page, 'notch-hover', true);
    await expanded(page).waitFor();
    await settled(page);
    const open = await page.locator('.notch').boundingBox();
    assert.deepEqual({ width: open.width, height: open.height }, { width: 860, height: 628 });
    assert.deepEqual(await restedHitRect(page), atRest({ width: 888, height: 642, ...pill, radiusBottomRight: 26, radiusBottomLeft: 26 }));
    await page.close();
  });

  test('keys and the wheel move between pages', async () => {
    const page = await newPage();
    await emit(page, 'notch-hover', true);
    await expanded(page).waitFor();
    await page.locator('.dock-btn').first().waitFor();
    assert.equal(await title(page), 'Home');
    await page.keyboard.press('ArrowRight');
    assert.equal(await title(page), 'Media');
    await page.keyboard.press('3');
    assert.equal(await title(page), 'Notifications');
    await page.keyboard.press('0');
    assert.equal(await title(page), 'Links');
    await page.waitForTimeout(300);
    const tray = await page.locator('.dock').boundingBox();
    await page.mouse.move(tray.x + 10, tray.y + tray.height / 2);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => document.querySelector('.chrome-title span')?.textContent === 'Scratchpad');
    await page.waitForTimeout(300);
    // Two notches in the same instant move one page.
    await page.evaluate(() => {
      const dock = document.querySelector('.dock');
      for (let i = 0; i < 2; i++) dock.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true }));
    });
    await page.waitForFunction(() => document.querySelector('.chrome-title span')?.textContent === 'Units');
    await page.waitForTimeout(50);
    assert.equal(await title(page), 'Units');
    await page.close();
  });

  test('a drag of the notch sends the dock drag commands and docks at the release edge', async () => {
    // Without the hover watcher: on a loaded machine the press and moves can outlast its dwell, and
    // the panel opening under the pointer would end the drag.
    const page = await newPage({
      // As the host answers while a drag is under way (null would mean the drag is over).
      answers: {
        dock_drag_update: { dock: 'taskbar', expand: 'up', align: 'center', taskbarEdge: 'bottom', hidden: false },
        dock_drag_end: { dock: 'taskbar', expand: 'up', align: 'center', taskbarEdge: 'bottom', hidden: false },
      },
      hover: false,
    });
    await settled(page);
    const box = await page.locator('.notch .clock').boundingBox();
    await page.mouse.move(box.x + 4, box.y + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + 4, box.y + 10);
    assert.deepEqual(await calls(page, 'dock_drag_start'), []);
    await page.mouse.move(box.x + 4, box.y + 40);
    await page.mouse.move(430, 640);
    await page.locator('.snap-hint.snap-taskbar').waitFor();
    await page.mouse.up();
    await page.locator('.stage.dock-taskbar').waitFor();
    assert.equal((await calls(page, 'dock_drag_start')).length, 1);
    assert.ok((await calls(page, 'dock_drag_update')).length >= 2);
    assert.equal((await calls(page, 'dock_drag_end')).length, 1);
    const prefs = await calls(page, 'set_position_prefs');
    assert.equal(prefs.at(-1).prefs.mode, 'taskbar');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvel.settings')).positionMode);
    assert.equal(stored, 'taskbar');
    await page.close();
  });

  test('deck search finds tools and runs the highlighted one', async () => {
    const page = await newPage({ settings: { look: 'deck' } });
    await emit(page, 'notch-hover', true);
    await page.locator('.deck').waitFor();
    await page.keyboard.type('cal');
    const labels = await page.locator('#deck-results .deck-result-label').allTextContents();
    assert.deepEqual(labels, ['Calendar', 'Calendars']);
    await page.keyboard.press('Enter');
    await page.locator('[data-page="calendar"]').waitFor();
    await page.locator('.deck-tab.is-active', { hasText: 'Calendar' }).waitFor();
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.keyboard.type('zz');
    assert.equal(await page.locator('.deck-nomatch').textContent(), 'Nothing matches “zz”');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    // the search field keeps its Escape: the panel stays open
    await expanded(page).waitFor();
    await page.close();
  });

  test('on the left dock the notch stands along the edge and the panel keeps its tray at the edge', async () => {
    const page = await newPage({
      answers: { set_position_prefs: { dock: 'left', expand: 'right', align: 'center', taskbarEdge: 'bottom', hidden: false } },
    });
    await page.locator('.stage.dock-left[data-expand="right"] .notch.is-side').waitFor();
    await settled(page);
    const box = await page.locator('.notch').boundingBox();
    assert.deepEqual([box.x, box.width, box.height], [0, 40, 264]);
    // The content is laid out across the swapped size and turned to read along the edge.
    const content = await page.locator('.layer-collapsed > .collapsed').evaluate((el) => [el.offsetWidth, el.offsetHeight]);
    assert.deepEqual(content, [264, 40]);
    // Round all round, without shoulders.
    const round = { radiusTopLeft: 999, radiusTopRight: 999, radiusBottomRight: 999, radiusBottomLeft: 999, shoulder: 0 };
    assert.deepEqual(await restedHitRect(page), atRest({ width: 68, height: 278, ...round }));
    await page.screenshot({ path: `${RESULTS}collapsed-left.png` });
    await emit(page, 'notch-hover', true);
    await expanded(page).waitFor();
    await settled(page);
    const tray = await page.locator('nav.dock.is-vertical').boundingBox();
    assert.ok(tray.x < 20 && tray.width === 52);
    await page.screenshot({ path: `${RESULTS}expanded-left.png` });
    await page.close();
  });

  for (const look of ['classic', 'halo', 'deck']) {
    test(`the ${look} look renders`, async () => {
      const page = await newPage({
        settings: { look },
        answers: { system_stats: { cpu: 23, cpuTemp: null, ram: 61, battery: 84, disk: 40, downBps: 150000, upBps: 1500 } },
      });
      await settled(page);
      await page.screenshot({ path: `${RESULTS}collapsed-${look}.png` });
      await emit(page, 'notch-hover', true);
      await expanded(page).waitFor();
      await settled(page);
      const attr = await page.evaluate(() => document.documentElement.dataset.look);
      assert.equal(attr, look);
      await (look === 'deck' ? page.locator('.deck-start') : page.locator('nav.dock')).waitFor();
      await page.screenshot({ path: `${RESULTS}expanded-${look}.png` });
      // Fonts come from the page's own origin: no web-font host is reachable.
      const loaded = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''));
      });
      assert.ok(loaded.includes('Inter Variable'), loaded.join());
      if (look === 'deck') assert.ok(loaded.includes('Instrument Serif'), loaded.join());
      await page.close();
    });
  }
});

describe('preview outside the shell', () => {
  test('the page hovers by itself, and "expanded" in the address holds it open', async () => {
    const page = await newPage({ shell: false });
    await page.locator('.notch').hover();
    await expanded(page).waitFor();
    await page.mouse.move(430, 660);
    await page.locator('.notch:not(.is-expanded)').waitFor();
    await page.close();
    const held = await newPage({ shell: false, path: '?expanded' });
    await expanded(held).waitFor();
    await held.close();
  });

  test('a drag outside the shell docks at the nearest edge by itself', async () => {
    const page = await newPage({ shell: false });
    await settled(page);
    // The pointer opens the panel in the preview; the drag starts on the title, away from the title bar's buttons.
    const clock = await page.locator('.notch .clock').boundingBox();
    await page.mouse.move(clock.x + 4, clock.y + 4);
    await expanded(page).waitFor();
    const box = await page.locator('.chrome-title').boundingBox();
    await page.mouse.move(box.x + 4, box.y + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + 4, box.y + 30);
    await page.mouse.move(15, 340);
    await page.locator('.snap-hint.snap-left').waitFor();
    await page.mouse.up();
    await page.locator('.stage.dock-left').waitFor();
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvel.settings')).positionMode), 'left');
    await page.close();
  });

  test('"update=preview" shows the demonstration offer', async () => {
    const page = await newPage({ shell: false, path: '?expanded&update=preview' });
    await page.getByText('Version 9.9.9 is ready').waitFor();
    await page.close();
  });
});
