// Every tool page and settings page, in each look, visited in two orders with realistic host data.
// A page fails when an interactive control is clipped by a container that does not scroll it into
// view, or lies outside the window; and when its laid-out boxes differ between the two orders
// (a page's look must not depend on which chunks happened to load before it). Every page is also
// visited at the narrowest panel, and at both sizes its text must fit (fit.mjs): whole or
// ellipsized, on one line where one line is meant, inside its card.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fitFaults } from './fit.mjs';
import { BOUND_MS, browserForFile, emit, RESULTS } from './harness.mjs';

// A fixed clock, so that every clock, relative label and progress bar reads the same in both orders.
const NOW = new Date('2026-03-10T10:00:00');
const at = (h, m) => new Date(2026, 2, 10, h, m).getTime();

const DESK = {
  now_playing: {
    isPlaying: true, title: 'Blue in Green', artist: 'Miles Davis', album: 'Kind of Blue', artworkUrl: null,
    position: 95, duration: 337, source: 'spotify.exe', volume: 0.7, canNext: true, canPrevious: true,
    capturedAt: NOW.getTime(),
  },
  media_queue: [
    { uri: 'sp:1', name: 'Blue in Green', artist: 'Miles Davis', artworkUrl: null, current: true },
    { uri: 'sp:2', name: 'All Blues', artist: 'Miles Davis', artworkUrl: null, current: false },
    { uri: 'sp:3', name: 'Flamenco Sketches', artist: 'Miles Davis', artworkUrl: null, current: false },
    { uri: 'sp:4', name: 'So What', artist: 'Miles Davis', artworkUrl: null, current: false },
  ],
  quick_state: { volume: 64, muted: false, brightness: 80 },
  mic_muted: false,
  speaker_muted: false,
  sensor_status: { mic: true, camera: false },
  system_stats: { cpu: 23, cpuTemp: 48, ram: 61, battery: 84, disk: 40, downBps: 1_250_000, upBps: 80_000 },
  running_apps: [
    { pid: 7, name: 'code', title: 'Editor — quorvel', memoryMb: 812 },
    { pid: 9, name: 'firefox', title: 'Mail', memoryMb: 1290 },
  ],
  fetch_weather: {
    available: true, temperature: 12.3, code: 61, location: 'Oslo', humidity: 80, wind: 14, feelsLike: 10,
    precipitation: 1.2,
    hourly: Array.from({ length: 12 }, (_, i) => ({ label: `${(10 + i) % 24}:00`, temperature: 12 - (i % 4), code: i % 3 ? 61 : 3 })),
    daily: ['Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon'].map((day, i) => ({ day, min: 2 + i, max: 9 + i, code: [61, 3, 0, 2, 71, 95, 45][i] })),
    aqi: 21, error: null,
  },
  calendar_list: [
    { id: 'a', title: 'Stand-up', day: '2026-03-10', minutes: 615, start: at(10, 15), end: at(10, 30), allDay: false, color: 'blue', location: null, joinUrl: 'https://meet.example.com/x', joinLabel: 'Meet', sourceName: 'Work', readOnly: true },
    { id: 'b', title: 'Design review with the whole team', day: '2026-03-10', minutes: 840, start: null, end: null, allDay: false, color: 'orange', location: 'Room 4', joinUrl: null, joinLabel: null, sourceName: null, readOnly: false },
    { id: 'c', title: 'Holiday', day: '2026-03-12', minutes: 0, start: null, end: null, allDay: true, color: 'purple', location: null, joinUrl: null, joinLabel: null, sourceName: null, readOnly: false },
  ],
  calendar_sources: [{ id: 's1', name: 'Work', url: 'https://cal.example.com/work.ics', color: 'blue', enabled: true, lastSync: NOW.getTime(), error: null, events: 12 }],
  system_notices: [
    { id: 'n1', app: 'Mail', body: 'Lunch at noon?', at: at(9, 40) },
    { id: 'n2', app: 'Chat', body: 'The build is green again', at: at(9, 55) },
  ],
  clipboard_history: [
    { id: 1, text: 'https://example.com/a/long/path?with=query', kind: 'text', at: at(9, 58) },
    { id: 2, text: 'npm run build', kind: 'text', at: at(9, 30) },
    // Longer than two lines of a row on the narrowest panel.
    { id: 3, text: 'Meeting notes for Tuesday: bring the slides and the budget sheets for the quarterly review, then the travel plans.', kind: 'text', at: at(9, 20) },
  ],
  bluetooth_devices: { supported: true, radioOn: true, devices: [{ name: 'Buds Pro', connected: true }, { name: 'Keyboard', connected: false }] },
  usage_today: 9000,
  usage_report: {
    prefs: { enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 },
    screenSeconds: 9000, yesterdaySeconds: 7200, deltaPercent: 25, appCount: 2, sessionCount: 5, longestSeconds: 3600,
    apps: [
      { id: 'code', name: 'Code', processName: 'code', category: 'Development', seconds: 6000, percent: 67 },
      { id: 'firefox', name: 'Firefox', processName: 'firefox', category: 'Browsing', seconds: 3000, percent: 33 },
    ],
    categories: [{ category: 'Development', seconds: 6000, percent: 67 }, { category: 'Browsing', seconds: 3000, percent: 33 }],
    days: [], hours: [], yesterdayHours: [],
  },
  token_usage: {
    providers: [
      { id: 'cursor', name: 'Cursor', present: false, plan: null, meters: [], tokensUsed: 0, inputTokens: 0, outputTokens: 0, requests: 0, models: [], days: [], metric: 'tokens' },
      { id: 'claude', name: 'Claude Code', present: true, plan: 'Max', meters: [{ label: 'Session', used: 37, limit: 100, remaining: null, usedPercent: 37, unit: 'percent' }], tokensUsed: 1_234_567, inputTokens: 1_000_000, outputTokens: 234_567, requests: 0, models: [], days: [], metric: 'tokens' },
      { id: 'codex', name: 'Codex', present: true, plan: null, meters: [], tokensUsed: 123_456, inputTokens: 100_000, outputTokens: 23_456, requests: 0, models: [], days: [], metric: 'tokens' },
      { id: 'gemini', name: 'Gemini CLI', present: false, plan: null, meters: [], tokensUsed: 0, inputTokens: 0, outputTokens: 0, requests: 0, models: [], days: [], metric: 'tokens' },
    ],
  },
};

// Tools by their label (the tray's and the deck start view's name for them), then the settings pages
// by the title of their row in the settings list.
const TOOLS = [
  'Home', 'Media', 'Notifications', 'Weather', 'Calendar', 'Clock', 'Notes', 'System', 'Clipboard', 'File Tray',
  'Links', 'Emoji', 'Camera', 'Scratchpad', 'Units', 'Shortcuts', 'Devices', 'Usage', 'Tokens', 'Settings',
];
const SETTINGS = [
  'Appearance', 'Behavior', 'Navigation', 'Display', 'Calendars', 'Startup', 'Live activities', 'Message', 'Modules',
  'Privacy', 'About',
];
// Where a page has a state of its own to reach first, the selector that says it has.
const READY = { Camera: '.camera-page:not([data-camera="starting"])', Emoji: '.emoji-glyphs:not(.is-loading)' };
// The two-column pages: their columns, left then right, which must stand side by side.
const COLUMNS = {
  Media: ['.album-art', '.media-main'],
  Calendar: ['.cal-month', '.cal-agenda'],
  Weather: ['.wx-now', '.wx-side'],
};
const PAGES = [
  ...TOOLS.map((label) => ({ label, ready: READY[label], columns: COLUMNS[label] })),
  ...SETTINGS.map((label) => ({ label, setting: true })),
];
const LOOKS = ['classic', 'halo', 'deck'];
// Saved while walking: the pictures a reader of the run looks at first.
const SHOTS = { classic: { Media: 'media-classic.png' }, deck: { Home: 'deck-home.png', Emoji: 'emoji.png' } };
const NARROW_SHOTS = ['Home', 'Media', 'Notifications', 'Weather', 'Calendar', 'Clock', 'Clipboard', 'Units', 'Usage', 'Tokens', 'Privacy'];

const newPage = browserForFile();

before(async () => {
  await mkdir(RESULTS, { recursive: true });
});

// The panel sizes of the settings: the default (the widest, 860 px) and the narrowest (630 px).
const WIDEST = { islandSize: 'large', layout: 'wide' };
const NARROWEST = { islandSize: 'small', layout: 'compact' };

async function open(look, size = WIDEST, time = NOW) {
  const page = await newPage({
    answers: DESK, settings: { look, moduleHidden: [], ...size }, time, reducedMotion: 'reduce',
  });
  await emit(page, 'notch-hover', true);
  await page.locator('.notch.is-expanded').waitFor();
  return page;
}

/** Opens a page through what a user would click in this look. */
async function go(page, look, { label, setting }) {
  const tool = setting ? 'Settings' : label;
  if (look === 'deck') {
    await page.getByRole('tab', { name: 'Start', exact: true }).click();
    if (tool !== 'Home') await page.locator('.deck-tool', { has: page.locator('.deck-tool-label', { hasText: new RegExp(`^${tool}$`) }) }).click();
  } else if (tool === 'Settings') {
    await page.locator('.chrome-btn[aria-label="Settings"]').click();
  } else {
    await page.locator(`.dock-btn[aria-label="${tool}"], .quick-btn[aria-label="${tool}"]`).click();
  }
  if (setting) {
    await page.locator('.settings-index-row', { has: page.locator(`text="${label}"`) }).click();
  }
}

/** Runs in the page: the boxes of the page body, and the interactive controls that cannot be reached. */
function inspect() {
  const body = document.querySelector('.layer-expanded .deck-body, .layer-expanded .expanded-body');
  const panel = document.querySelector('.layer-expanded');
  const origin = body.getBoundingClientRect();
  const round = (v) => Math.round(v);
  const boxes = [...body.querySelectorAll('*')].map((el) => {
    const r = el.getBoundingClientRect();
    // State marks (is-hot, is-active…) follow what was visited before; only the boxes must not.
    const cls = typeof el.className === 'string' ? el.className.split(' ').filter((c) => !c.startsWith('is-')).join(' ') : '';
    return `${el.tagName.toLowerCase()}.${cls} ${round(r.left - origin.left)},${round(r.top - origin.top)} ${round(r.width)}x${round(r.height)}`;
  });
  const name = (el) => el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent.trim().slice(0, 30) || el.tagName;
  const where = (el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0]}`;
  const faults = [];
  const controls = panel.querySelectorAll('button, input, select, textarea, a[href], [role="slider"], [role="tab"]');
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (getComputedStyle(el).visibility === 'hidden') continue;
    let scrolledVertically = false;
    for (let box = el.parentElement; box && box !== panel.parentElement; box = box.parentElement) {
      const s = getComputedStyle(box);
      const b = box.getBoundingClientRect();
      // Sideways scrolling is never how a control is meant to be reached here; up and down is.
      if (s.overflowX !== 'visible' && (r.left < b.left - 1 || r.right > b.right + 1)) {
        faults.push(`"${name(el)}" is cut by ${where(box)} (x ${round(r.left)}..${round(r.right)} outside ${round(b.left)}..${round(b.right)})`);
      }
      const scrolls = s.overflowY === 'auto' || s.overflowY === 'scroll';
      if (s.overflowY !== 'visible' && !scrolls && (r.top < b.top - 1 || r.bottom > b.bottom + 1)) {
        faults.push(`"${name(el)}" is cut by ${where(box)} (y ${round(r.top)}..${round(r.bottom)} outside ${round(b.top)}..${round(b.bottom)})`);
      }
      // A scrolling box brings a control into view only when it is big enough to hold all of it.
      if (scrolls && r.height > box.clientHeight + 1) {
        faults.push(`"${name(el)}" (${round(r.height)} px high) never fits in ${where(box)} (${box.clientHeight} px)`);
      }
      if (scrolls) scrolledVertically = true;
    }
    if (r.left < -1 || r.right > innerWidth + 1 || (!scrolledVertically && (r.top < -1 || r.bottom > innerHeight + 1))) {
      faults.push(`"${name(el)}" lies outside the window`);
    }
  }
  return { boxes, faults: [...new Set(faults)] };
}

/** The page's boxes once they have stopped changing (answers arrive and chunks load asynchronously). */
async function settle(page) {
  await page.waitForFunction(() => {
    const body = document.querySelector('.layer-expanded .deck-body, .layer-expanded .expanded-body');
    // The page is in once the innermost pane holds it (a lazy page leaves its pane empty meanwhile).
    const panes = body?.querySelectorAll('.tool-pane') ?? [];
    const inner = panes[panes.length - 1];
    if (!body?.querySelector('.deck-start') && !(inner?.childElementCount > 0)) return false;
    const key = [...body.querySelectorAll('*')].map((el) => {
      const r = el.getBoundingClientRect();
      return `${r.left},${r.top},${r.width},${r.height}`;
    }).join(';');
    const same = window.__layoutKey === key;
    window.__layoutKey = key;
    return same;
  }, null, { polling: 120, timeout: BOUND_MS });
  return page.evaluate(inspect);
}

async function walk(look, order, size = WIDEST) {
  const page = await open(look, size);
  const seen = new Map();
  const where = `${look}${size === WIDEST ? '' : ` at ${size.islandSize} ${size.layout}`}`;
  try {
    for (const entry of order) {
      await go(page, look, entry);
      if (entry.ready) await page.locator(entry.ready).waitFor();
      const { boxes, faults } = await settle(page);
      assert.deepEqual(faults, [], `${where} / ${entry.label}: controls out of reach`);
      if (size !== WIDEST && NARROW_SHOTS.includes(entry.label)) {
        await page.screenshot({ path: join(RESULTS, `narrowest-${look}-${entry.label.replace(/\W+/g, '-')}.png`) });
      }
      // Headless Chromium draws no scroll bars, so nothing lies under one here (the real-shell walk
      // judges those).
      assert.deepEqual(await page.evaluate(fitFaults, { overlayBars: false }), [], `${where} / ${entry.label}: does not fit`);
      if (entry.label === 'Clock') {
        const presets = await page.locator('.time-trio .chip').evaluateAll((chips) => chips.map((c) => Math.round(c.getBoundingClientRect().top)));
        assert.equal(new Set(presets).size, 1, `${where}: the focus presets stand on ${new Set(presets).size} rows`);
      }
      if (entry.columns) {
        const [left, right] = await Promise.all(entry.columns.map((s) => page.locator(s).first().boundingBox()));
        assert.ok(right.x >= left.x + left.width && right.y < left.y + left.height,
          `${look} / ${entry.label}: ${entry.columns.join(' and ')} are not side by side`);
      }
      seen.set(entry.label, boxes);
      const shot = SHOTS[look]?.[entry.label];
      if (shot) await page.screenshot({ path: join(RESULTS, shot) });
    }
  } finally {
    await page.close();
  }
  return seen;
}

describe('page layouts', { concurrency: true }, () => {
  for (const look of LOOKS) {
    test(`${look}: every page fits the narrowest panel`, () => walk(look, PAGES, NARROWEST));
    // The longest day's name with the longest month's.
    test(`${look}: the clock's date keeps to one line on the narrowest panel on the longest date`, async () => {
      const page = await open(look, NARROWEST, new Date('2026-09-30T10:00:00'));
      try {
        await go(page, look, { label: 'Clock' });
        await page.locator('.time-trio').getByText('Wednesday, 30 September', { exact: true }).waitFor();
        assert.deepEqual(await page.evaluate(fitFaults, { overlayBars: false }), [], `${look} / Clock: does not fit`);
        // Whole, not ellipsized.
        const cut = await page.evaluate(() => [...document.querySelectorAll('.layer-expanded .clock-date, .layer-expanded .deck-date-text')]
          .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => `${el.textContent} (${el.scrollWidth} > ${el.clientWidth} px)`));
        assert.deepEqual(cut, [], `${look} / Clock: a date is cut`);
      } finally {
        await page.close();
      }
    });
    test(`${look}: every page keeps its controls in reach and its layout in either order`, async () => {
      const forward = await walk(look, PAGES);
      const backward = await walk(look, [...PAGES].reverse());
      for (const { label } of PAGES) {
        const [a, b] = [forward.get(label), backward.get(label)];
        const i = a.findIndex((box, n) => box !== b[n]);
        const first = i < 0 ? a.length : i;
        if (i >= 0 || a.length !== b.length) {
          const file = (when) => join(RESULTS, `layout-${look}-${label.replace(/\W+/g, '-')}-${when}.txt`);
          await writeFile(file('opened-first'), a.join('\n'));
          await writeFile(file('opened-last'), b.join('\n'));
        }
        assert.ok(i < 0 && a.length === b.length,
          `${look} / ${label}: the layout depends on the pages opened before it; first difference:\n` +
          `  opened first: ${a[first]}\n  opened last:  ${b[first]}`);
      }
    });
  }
});

describe('month grid', () => {
  for (const look of LOOKS) {
    test(`${look}: the event dots of the selected day stand out from its cell`, async () => {
      const page = await open(look);
      try {
        await go(page, look, { label: 'Calendar' });
        const cell = page.locator('.cal-cell.is-selected');
        await cell.locator('.cal-dot').nth(1).waitFor();
        const paint = await cell.evaluate((el) => ({
          cell: getComputedStyle(el).backgroundColor,
          dots: [...el.querySelectorAll('.cal-dot')].map((d) => getComputedStyle(d).backgroundColor),
        }));
        assert.equal(paint.dots.length, 2);
        for (const dot of paint.dots) assert.notEqual(dot, paint.cell, `${look}: a dot is painted like its cell`);
        // Its number reads as strongly as the other days': bold, in a colour that stands out from the accent.
        const number = await cell.evaluate((el) => {
          const channels = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
          const probe = document.createElement('i');
          probe.style.color = getComputedStyle(document.documentElement).getPropertyValue('--accent');
          document.body.append(probe);
          const accent = getComputedStyle(probe).color;
          probe.remove();
          return { weight: Number(getComputedStyle(el).fontWeight), text: channels(getComputedStyle(el).color), accent: channels(accent) };
        });
        const luminance = (rgb) => rgb.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
          .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
        const [hi, lo] = [luminance(number.text), luminance(number.accent)].sort((a, b) => b - a);
        assert.ok(number.weight >= 700, `${look}: the selected day's number is not bold (${number.weight})`);
        assert.ok((hi + 0.05) / (lo + 0.05) >= 7, `${look}: the selected day's number (${number.text}) barely stands out from the accent (${number.accent})`);
      } finally {
        await page.close();
      }
    });
  }
});

test('deck: the weather chip draws the current condition', async () => {
  const page = await open('deck');
  try {
    // The desk's reading is rain (code 61) in the morning: a rain cloud, not a sun.
    await page.locator('.deck-weather [data-shape="rain"]').waitFor();
    assert.equal(await page.locator('.deck-weather [data-shape="sun"]').count(), 0);
  } finally {
    await page.close();
  }
});
