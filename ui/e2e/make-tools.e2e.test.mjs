// The clipboard, shelf, links, emoji, camera, units and devices pages render in
// the open panel of the built page, driven by the fake shell bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, emit, launch, openPage, serveDist } from './harness.mjs';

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

async function openTool(answers, label, settings = { look: 'deck' }) {
  // The deck look lists every tool in its start view.
  const page = await openPage(browser, served.url, { answers, settings });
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
    await page.locator('.clip-age', { hasText: 'Copied' }).waitFor();
    assert.deepEqual(await calls(page, 'clipboard_write'), [{ text: 'hello from the clipboard' }]);
    await page.close();
  });

  test('files dropped on the notch are listed on the shelf', async () => {
    const page = await openPage(browser, served.url, { settings: { look: 'deck' } });
    await emit(page, 'files-dropped', ['/home/me/report.pdf']);
    await page.locator('.shelf-row', { hasText: 'report.pdf' }).waitFor();
    assert.equal(await page.locator('.shelf-head span').textContent(), '1 stashed');
    await page.close();
  });
});
