// Serves the built page from loopback and drives it with Debian's Chromium.
// The desktop shell is replaced by a fake bridge injected before the page's
// scripts: it answers commands from a table, records every call, and plays
// the host's hover watcher over the reported hit rectangle.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const DIST = fileURLToPath(new URL('../dist/', import.meta.url));
export const RESULTS = fileURLToPath(new URL('../test-results/', import.meta.url));
// How long a navigation, a wait or an action may take before it fails. A bound, never a pace: with
// several browsers per run beside other work (a build, other suites), loading the page alone took
// over 30 s, Playwright's own default.
export const BOUND_MS = 120_000;

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.woff2': 'font/woff2', '.woff': 'font/woff', '.svg': 'image/svg+xml',
};

export async function serveDist() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(DIST, path === '/' ? 'index.html' : path);
    if (!file.startsWith(DIST)) file = join(DIST, 'index.html');
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(DIST, 'index.html');
      body = await readFile(file);
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
}

/**
 * Runs in the page before its scripts. `answers` maps command names to JSON replies; `hover` false
 * leaves the hover watcher out (a test that presses on the notch must not depend on finishing before
 * the dwell opens the panel).
 */
function fakeShell({ answers, hover }) {
  const listeners = new Map();
  const calls = [];
  let hit = { width: 248, height: 40 };
  const emit = (event, payload) => {
    for (const cb of listeners.get(event) ?? []) cb(payload);
  };
  window.__QUORVEL__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (name === 'set_hit_rect') hit = { width: args.width, height: args.height };
      if (!(name in answers)) return Promise.resolve(null);
      return Promise.resolve(answers[name]);
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => listeners.get(event).delete(cb);
    },
  };
  const listening = (event) => (listeners.get(event)?.size ?? 0) > 0;
  // The host's hover watcher: every 30 ms, the cursor inside the hit rectangle
  // (centred on the top edge) for four ticks reports hover.
  let pointer = { x: -1, y: -1 };
  let inside = 0;
  let hovered = false;
  window.addEventListener('mousemove', (e) => (pointer = { x: e.clientX, y: e.clientY }), true);
  if (hover) setInterval(() => {
    const left = (window.innerWidth - hit.width) / 2;
    const within = pointer.x >= left && pointer.x < left + hit.width && pointer.y >= 0 && pointer.y < hit.height;
    inside = within ? inside + 1 : 0;
    // A change is reported once, so it waits until the page listens (on a busy machine its event
    // module may still be loading when the pointer arrives).
    if (!listening('notch-hover')) return;
    if (within && inside >= 4 && !hovered) {
      hovered = true;
      emit('notch-hover', true);
    } else if (!within && hovered) {
      hovered = false;
      emit('notch-hover', false);
    }
  }, 30);
  window.__fake = { calls, emit, answers, hit: () => hit, listening };
}

/** `time` fixes the page's clock (its timers still run); `reducedMotion: 'reduce'` turns the looks' motion off. */
export async function openPage(browser, base, { answers = {}, settings = null, shell = true, path = '', time = null, reducedMotion, hover = true } = {}) {
  const page = await browser.newPage({ viewport: { width: 860, height: 680 }, reducedMotion });
  page.setDefaultTimeout(BOUND_MS);
  page.setDefaultNavigationTimeout(BOUND_MS);
  if (time) await page.clock.setFixedTime(time);
  if (settings) {
    await page.addInitScript((s) => window.localStorage.setItem('quorvel.settings', JSON.stringify(s)), settings);
  }
  if (shell) await page.addInitScript(fakeShell, { answers, hover });
  await page.goto(base + path);
  await page.waitForSelector('.notch.is-ready');
  return page;
}

/**
 * The built page served and one browser for all the tests of a file, started before the first and
 * closed after the last. Returns `newPage(options)`: openPage in that browser.
 */
export function browserForFile() {
  let browser;
  let served;
  before(async () => {
    served = await serveDist();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    served?.server.close();
  });
  return (options) => openPage(browser, served.url, options);
}

export const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);

// The page subscribes to host events once its event module has loaded: wait for a listener, as a
// host event sent before the subscription would simply be missed.
export const emit = async (page, event, payload) => {
  await page.waitForFunction((e) => window.__fake.listening(e), event);
  await page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
};
