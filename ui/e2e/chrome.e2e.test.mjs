// The panel's frame in every look and on the narrowest and the default panel: the rates keep to
// their slots whatever figure the rate format gives, the tray's names keep to one row inside the
// panel, the page title and the deck's tabs fit on every panel width, and the calendar page's link
// help reads as controls that open.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fitFaults } from './fit.mjs';
import { BOUND_MS, browserForFile, emit, RESULTS } from './harness.mjs';

const newPage = browserForFile();

// Bytes per second and the figure they read as: the longest of each form, about 1 and 15 Gbps (what
// a veth pair carries in the real-shell test), just under and at 100 Gbps, the largest the host's
// sampler can report, and a figure the format writes with an exponent.
const RATES = [
  [0, '0'], [124_999.9, '1000K'], [12_499_000, '100.0M'], [136_000_000, '1088M'], [1_865_000_000, '14920M'],
  [12_499_000_000, '99992M'], [12_500_000_000, '100000M'], [Math.fround(2 ** 64 / 0.4), '368934881474191M'],
  [1e300, '8e+294M'],
];
// The narrowest panel the settings give, and the default one.
const SIZES = [
  { islandSize: 'small', layout: 'compact' },
  { islandSize: 'large', layout: 'wide' },
];
// The readings beside the rates change with them, between their widest and narrowest figures.
const stats = (bps, battery, i = 0) => ({
  cpu: [100, 7, 58][i % 3], cpuTemp: 48, ram: [100, 9, 61][i % 3], battery: battery && [100, 4, 57][i % 3], disk: 40,
  downBps: bps, upBps: bps,
});

/** The open panel, once its size has stopped changing. */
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

/** Runs in the page: the boxes that must not move, and each rate's arrow and figure. */
function measureRates(deck) {
  const RATE_ARROWS = 'svg.lucide-arrow-down, svg.lucide-arrow-up';
  // A rate: its arrow and its figure, the text after the arrow (or after the cell holding it).
  const RATE_SLOTS = ['.chrome-rate', '.deck-sys > span'];
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const frame = document.querySelector(deck ? '.layer-expanded .deck-foot' : '.layer-expanded .panel-chrome');
  const still = [...frame.querySelectorAll(`${deck ? '.deck-sys, .privacy-lights, button' : '.chrome-title, button, .chrome-rates, .privacy-lights, .chrome-battery'}, svg`)]
    .map((el) => `${el.getAttribute('class')} ${el.matches('.chrome-btn, .quick-btn') ? el.getAttribute('aria-label') : ''} ${JSON.stringify(box(el))}`);
  const slots = [...frame.querySelectorAll(RATE_ARROWS)].map((arrow) => {
    const slot = arrow.closest(RATE_SLOTS.join());
    const range = document.createRange();
    range.selectNodeContents(slot);
    range.setStartAfter(arrow.closest(RATE_SLOTS.map((s) => `${s} > *`).join()));
    return { text: slot.textContent.trim(), slot: box(slot), text_box: box(range), arrow: box(arrow) };
  });
  // Pairs of the frame's parts that overlap (they stand side by side), and parts outside it: the
  // parts drawn (on the narrowest panel the battery reading gives way to the title).
  const parts = [...frame.querySelectorAll(deck ? '.deck-sys, .privacy-lights, .chrome-btn' : '.chrome-title, .quick-btn, .chrome-rates, .privacy-lights, .chrome-battery, .chrome-btn')]
    .filter((el) => el.getClientRects().length > 0);
  const overlaps = [];
  parts.forEach((a, i) => parts.slice(i + 1).forEach((b) => {
    const [p, q] = [box(a), box(b)];
    if (p.left < q.right - 0.5 && q.left < p.right - 0.5) overlaps.push(`${a.className} / ${b.className} ${b.getAttribute('aria-label') ?? ''}`);
  }));
  const outside = parts.filter((el) => box(el).left < box(frame).left - 0.5 || box(el).right > box(frame).right + 0.5).map((el) => el.className);
  const squeezed = [...frame.querySelectorAll('.chrome-btn')].filter((b) => b.offsetWidth !== 28).map((b) => b.getAttribute('aria-label'));
  return { still, slots, overlaps, outside, squeezed, frame: box(frame) };
}

async function walkRates(look, size, battery) {
  const deck = look === 'deck';
  const answers = { system_stats: stats(0, battery), sensor_status: { mic: true, camera: true } };
  const page = await open({ look, ...size }, answers);
  const where = `${look} ${size.islandSize}/${size.layout}${battery == null ? '' : ' with a battery'}`;
  try {
    await page.locator('.layer-expanded .privacy-lights').waitFor();
    let first = null;
    for (const [i, [bps, figure]] of RATES.entries()) {
      await page.evaluate((s) => void (window.__fake.answers.system_stats = s), stats(bps, battery, i));
      await page.waitForFunction(([d, f]) => {
        const slots = [...document.querySelectorAll(`.layer-expanded ${d ? '.deck-sys > span' : '.chrome-rate'}`)]
          .filter((el) => el.querySelector('svg.lucide-arrow-down, svg.lucide-arrow-up'));
        return slots.length > 0 && slots.every((el) => el.textContent.trim() === f);
      }, [deck, figure], { timeout: BOUND_MS });
      const m = await page.evaluate(measureRates, deck);
      first ??= m;
      assert.equal(m.slots.length, deck ? 1 : 2, `${where}: the rate slots`);
      for (const { text, slot, text_box: t, arrow } of m.slots) {
        assert.equal(Math.round(arrow.width), deck ? 12 : 11, `${where}, ${text}: the arrow is squeezed (${arrow.width} px)`);
        assert.ok(t.left >= slot.left - 0.5 && t.right <= slot.right + 0.5, `${where}, ${text}: the figure (${t.left}..${t.right}) leaves its slot (${slot.left}..${slot.right})`);
        assert.ok(deck ? t.top >= arrow.bottom - 0.5 : t.left >= arrow.right - 0.5, `${where}, ${text}: the figure runs into its arrow`);
      }
      assert.deepEqual(m.still, first.still, `${where}: something moved when the rates read ${figure}`);
      assert.deepEqual(m.overlaps, [], `${where}, ${figure}: parts of the title bar overlap`);
      assert.deepEqual(m.outside, [], `${where}, ${figure}: parts of the title bar lie outside it`);
      assert.deepEqual(m.squeezed, [], `${where}, ${figure}: buttons squeezed`);
      if (deck) assert.ok(m.frame.height <= 30, `${where}, ${figure}: the foot takes ${m.frame.height} px, more than one row`);
      if (figure === '14920M') {
        const clip = { x: m.frame.left - 4, y: m.frame.top - 4, width: m.frame.width + 8, height: m.frame.height + 8 };
        await page.screenshot({ path: `${RESULTS}rates-${look}-${size.islandSize}-${size.layout}.png`, clip });
      }
    }
  } finally {
    await page.close();
  }
}

describe('rates in their slots', { concurrency: true }, () => {
  for (const look of ['classic', 'halo', 'deck']) {
    for (const size of SIZES) {
      // The deck shows the rate only without a battery; the title bar is widest with one.
      const battery = look === 'deck' ? null : true;
      test(`${look}, ${size.islandSize} ${size.layout}: every figure fits its slot beside a whole arrow and nothing moves`,
        () => walkRates(look, size, battery));
    }
  }
});

/** Runs in the page: the tray's buttons, their icons and their names. */
function measureTray() {
  const box = (el) => el.getBoundingClientRect();
  const panel = box(document.querySelector('.layer-expanded .expanded'));
  return [...document.querySelectorAll('.layer-expanded nav.dock .dock-btn')].map((b) => {
    const label = b.querySelector('.dock-label');
    return {
      name: b.getAttribute('aria-label'), button: box(b).toJSON(), icon: box(b.querySelector('svg')).toJSON(),
      label: label && box(label).toJSON(), lines: label && Math.round(box(label).height / parseFloat(getComputedStyle(label).lineHeight)),
      cut: label != null && label.scrollWidth > label.clientWidth, inside: box(b).left >= panel.left && box(b).right <= panel.right,
    };
  });
}

describe('tray names', { concurrency: true }, () => {
  for (const look of ['classic', 'halo']) {
    test(`${look}: on every panel width and size the names keep to one row inside the panel, apart from each other`, async () => {
      for (const islandSize of ['small', 'medium', 'large']) {
        for (const layout of ['compact', 'standard', 'wide']) {
          for (const nav of ['labels', 'icons']) {
            const where = `${look} ${islandSize}/${layout} ${nav}`;
            const page = await open({ look, islandSize, layout, nav, moduleHidden: [] });
            try {
              const tray = await page.evaluate(measureTray);
              assert.equal(tray.length, 15, where);
              assert.deepEqual(tray.filter((t) => !t.inside).map((t) => t.name), [], `${where}: buttons outside the panel`);
              const tops = new Set(tray.map((t) => Math.round(t.icon.top)));
              assert.equal(tops.size, 1, `${where}: the icons stand at ${[...tops].join(', ')}`);
              if (nav === 'icons') continue;
              assert.deepEqual(tray.filter((t) => t.lines !== 1).map((t) => `${t.name} (${t.lines} lines)`), [], `${where}: names not on one line`);
              const close = tray.slice(1).map((t, i) => [tray[i], t]).filter(([a, b]) => b.label.left - a.label.right < 8);
              assert.deepEqual(close.map(([a, b]) => `${a.name} / ${b.name}`), [], `${where}: names closer than 8 px`);
              // Where the panel has room for them, every name is whole.
              if (islandSize === 'large' || layout === 'wide') {
                assert.deepEqual(tray.filter((t) => t.cut).map((t) => t.name), [], `${where}: names cut short`);
              }
              if (layout === 'compact' && islandSize !== 'medium') {
                await page.locator('.layer-expanded nav.dock').screenshot({ path: `${RESULTS}tray-names-${look}-${islandSize}-${layout}.png` });
              }
            } finally {
              await page.close();
            }
          }
        }
      }
    });
  }
});

describe('page title and tabs', { concurrency: true }, () => {
  // The longest title, on a title bar with every reading; the deck with three recent tabs, the
  // longest names among them.
  const answers = { system_stats: stats(1_865_000_000, true), sensor_status: { mic: true, camera: true } };
  for (const look of ['classic', 'halo', 'deck']) {
    test(`${look}: on every panel width and size the title and the tabs fit`, async () => {
      for (const islandSize of ['small', 'medium', 'large']) {
        for (const layout of ['compact', 'standard', 'wide']) {
          const page = await open({ look, islandSize, layout }, answers);
          const where = `${look} ${islandSize}/${layout}`;
          try {
            if (look === 'deck') {
              for (const tool of ['Notifications', 'Scratchpad', 'File Tray']) {
                await page.getByRole('tab', { name: 'Start', exact: true }).click();
                await page.locator('.deck-tool', { has: page.locator('.deck-tool-label', { hasText: new RegExp(`^${tool}$`) }) }).click();
              }
              await page.locator('.deck-tabs [role="tab"][aria-selected="true"][aria-label="File Tray"]').waitFor();
            } else {
              await page.locator('.dock-btn[aria-label="Notifications"]').click();
              await page.waitForFunction(() => document.querySelector('.layer-expanded .chrome-title-text')?.textContent === 'Notifications');
              const title = await page.locator('.layer-expanded .chrome-title-text').evaluate((el) => el.scrollWidth - el.clientWidth);
              assert.ok(title <= 0, `${where}: the title is cut by ${title} px`);
            }
            assert.deepEqual(await page.evaluate(fitFaults, { overlayBars: false }), [], `${where}: does not fit`);
            if (islandSize === 'small' && layout === 'compact') {
              await page.screenshot({ path: `${RESULTS}title-and-tabs-${look}-narrowest.png`, clip: { x: 0, y: 0, width: 860, height: 80 } });
            }
          } finally {
            await page.close();
          }
        }
      }
    });
  }
});

describe('where to find the calendar link', { concurrency: true }, () => {
  for (const look of ['classic', 'halo', 'deck']) {
    test(`${look}: its items turn a chevron, answer the pointer and the keyboard, and show the focus ring`, async () => {
      const page = await open({ look });
      try {
        if (look === 'deck') await page.locator('.deck-foot .chrome-btn[aria-label="Settings"]').click();
        else await page.locator('.chrome-btn[aria-label="Settings"]').click();
        await page.locator('.settings-index-row', { hasText: 'Calendars' }).click();
        const section = page.getByRole('region', { name: 'Where to find the link' });
        const item = (name) => section.getByRole('button', { name });
        const look_of = (name) => item(name).evaluate((b) => ({
          expanded: b.getAttribute('aria-expanded'),
          chevron: getComputedStyle(b.querySelector('svg')).transform,
          face: getComputedStyle(b).backgroundColor,
          ring: `${getComputedStyle(b).outlineStyle} ${getComputedStyle(b).outlineWidth}`,
        }));
        await section.getByRole('heading', { name: 'Where to find the link' }).waitFor();
        const rest = await look_of('Google Calendar');
        assert.equal(rest.expanded, 'false');
        assert.equal(rest.chevron, 'none');
        await item('Google Calendar').hover();
        const hovered = await look_of('Google Calendar');
        assert.notEqual(hovered.face, rest.face, `${look}: hovering changes nothing`);
        await page.mouse.move(5, 5);
        await item('Google Calendar').click();
        const open_ = await look_of('Google Calendar');
        assert.equal(open_.expanded, 'true');
        assert.notEqual(open_.chevron, 'none', `${look}: the chevron does not turn`);
        await page.screenshot({ path: `${RESULTS}link-help-${look}.png` });
        // The keyboard: Tab from the first item reaches the second, which shows the ring and opens
        // with Enter (closing the first) and closes with Space.
        await item('Google Calendar').focus();
        await page.keyboard.press('Tab');
        const focused = await look_of('Outlook / Microsoft 365');
        assert.equal(await item('Outlook / Microsoft 365').evaluate((b) => b === document.activeElement), true);
        assert.equal(focused.ring, 'solid 2px', `${look}: no focus ring`);
        await page.keyboard.press('Enter');
        assert.equal((await look_of('Outlook / Microsoft 365')).expanded, 'true');
        assert.equal((await look_of('Google Calendar')).expanded, 'false');
        await section.getByText(/^In Outlook on the web open Settings/).waitFor();
        await page.keyboard.press('Space');
        assert.equal((await look_of('Outlook / Microsoft 365')).expanded, 'false');
      } finally {
        await page.close();
      }
    });
  }
});
