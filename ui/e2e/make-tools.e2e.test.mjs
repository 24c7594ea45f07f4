// The clipboard, shelf, links, emoji, camera, units and devices pages render in
// the open panel of the built page, driven by the fake shell bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { browserForFile, calls, emit } from './harness.mjs';

const newPage = browserForFile();

async function openTool(answers, label, settings = { look: 'deck' }) {
  // The deck look lists every tool in its start view.
  const page = await newPage({ answers, settings });
  await emit(page, 'notch-hover', true);
  await page.locator('.deck-tool', { hasText: label }).first().click();
  return page;
}

describe('tool pages in the panel', () => {
  test('clipboard lists the host history and copies a row', async () => {
    const page = await openTool(
      { clipboard_history: [{ id: 1, text: 'hello from the clipboard', kind: 'text', at: Date.now() }], clipboard_write: true },
      'Clipboard',
    );
    await page.locator('.clip-row', { hasText: 'hello from the clipboard' }).click();
    // "Copied" shows for 1.4 s only, which a loaded machine may miss; the write itself stays recorded.
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'clipboard_write'));
    assert.deepEqual(await calls(page, 'clipboard_write'), [{ text: 'hello from the clipboard' }]);
    await page.close();
  });

  test('files dropped on the notch are listed on the shelf', async () => {
    const page = await newPage({ settings: { look: 'deck' } });
    await emit(page, 'files-dropped', ['/home/me/report.pdf']);
    await page.locator('.shelf-row', { hasText: 'report.pdf' }).waitFor();
    assert.equal(await page.locator('.shelf-head span').textContent(), '1 stashed');
    await page.close();
  });

  test('links search opens the typed address through the host', async () => {
    const page = await openTool({ open_url: true }, 'Links');
    await page.getByRole('textbox', { name: 'Search the web' }).fill('example.com');
    await page.getByRole('button', { name: 'Go', exact: true }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'open_url'));
    assert.deepEqual(await calls(page, 'open_url'), [{ url: 'https://example.com' }]);
    await page.close();
  });

  test('shortcuts show the default tiles', async () => {
    const page = await openTool({}, 'Shortcuts');
    await page.getByText('6 of 12 shortcuts').waitFor();
    assert.equal(await page.locator('.shortcut-tile').count(), 6);
    await page.close();
  });

  test('emoji picker copies an emoji', async () => {
    const page = await openTool({ clipboard_write: true }, 'Emoji');
    await page.getByRole('button', { name: 'Copy 😀' }).last().click();
    // The "copied" mark lasts 0.9 s, less than a loaded machine may take to look; the copy and the
    // recent list it leaves behind do not go away (the mark itself is a unit test's).
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'clipboard_write'));
    assert.deepEqual(await calls(page, 'clipboard_write'), [{ text: '😀' }]);
    await page.locator('.emoji-recent .emoji-btn').first().and(page.getByRole('button', { name: 'Copy 😀' })).waitFor();
    // Drawn from the page's one fetched copy of the shipped sheet.
    const glyph = page.locator('.emoji-recent [role="img"][aria-label="😀"]');
    const image = await glyph.evaluate((el) => getComputedStyle(el).backgroundImage);
    const copy = /^url\("(blob:[^"]+)"\)$/.exec(image);
    assert.ok(copy, image);
    const sheet = readdirSync(new URL('../dist/assets/', import.meta.url)).find((f) => /^32-[\w-]+\.png$/.test(f));
    const shipped = readFileSync(new URL(`../dist/assets/${sheet}`, import.meta.url));
    const held = await page.evaluate(async (url) => [...new Uint8Array(await (await fetch(url)).arrayBuffer())].slice(0, 64), copy[1]);
    const size = await page.evaluate(async (url) => (await (await fetch(url)).arrayBuffer()).byteLength, copy[1]);
    assert.deepEqual([size, held], [shipped.length, [...shipped.subarray(0, 64)]]);
    await page.close();
  });

  test('camera page shows its frame and a state, and closes to Home', async () => {
    const page = await openTool({}, 'Camera');
    await page.locator('.camera-page[data-camera]').waitFor();
    await page.getByRole('button', { name: 'Close camera', exact: true }).click();
    await page.locator('.deck-start').waitFor();
    await page.close();
  });

  test('units converter shows the first conversion and money from the host rates', async () => {
    const page = await openTool({ exchange_rates: { ok: true, rates: [{ code: 'INR', perUsd: 80 }], date: '2026-12-11' } }, 'Units');
    await page.locator('.units-result', { hasText: '100 Meters = 100,000 Millimeters' }).waitFor();
    await page.getByRole('button', { name: 'Money' }).click();
    await page.locator('.units-result', { hasText: '100 USD · US dollar = 8,000 INR · Indian rupee' }).waitFor();
    await page.close();
  });

  test('devices page lists the paired devices', async () => {
    const answers = { bluetooth_devices: { supported: true, radioOn: true, devices: [{ name: 'Buds', connected: true }] } };
    const page = await openTool(answers, 'Devices');
    await page.locator('.bt-row', { hasText: 'Buds' }).waitFor();
    assert.equal(await page.locator('.bt-state').textContent(), 'Connected');
    await page.close();
  });

  test('the title bar strip asks before locking', async () => {
    const page = await newPage({ answers: { quick_action: true } });
    await emit(page, 'notch-hover', true);
    await page.getByRole('button', { name: 'Lock', exact: true }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Yes' }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'quick_action'));
    assert.deepEqual(await calls(page, 'quick_action'), [{ action: 'lock' }]);
    await page.close();
  });

  test('a dropped image opens the export card, which encodes it in the page', async () => {
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    // The card opens by itself for an image added less than 4 s before the page mounts: with the
    // page's clock held, however long a loaded machine takes to mount it.
    const page = await newPage({ answers: { image_png: png }, settings: { look: 'deck' }, time: new Date('2026-03-10T10:00:00') });
    await emit(page, 'files-dropped', ['/home/me/sunset.png']);
    await page.locator('.export-card', { hasText: 'Edit sunset.png' }).waitFor();
    await page.getByRole('button', { name: 'Download' }).waitFor();
    await page.locator('.export-format', { hasText: 'PDF' }).locator('small', { hasText: /B$/ }).waitFor();
    assert.deepEqual(await calls(page, 'image_png'), [{ path: '/home/me/sunset.png' }]);
    await page.close();
  });
});
