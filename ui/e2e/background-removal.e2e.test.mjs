// Background removal runs the real transformers.js pipeline on the WebAssembly
// runtime shipped in the build, with a tiny stand-in model that the fake host
// serves through its model download commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { browserForFile, emit } from './harness.mjs';

const MODEL = new URL('./fixtures/modnet/', import.meta.url);
const newPage = browserForFile();

test('a shelf image gets its background removed and exports as a PNG cutout', async () => {
  const files = {};
  for (const name of ['config.json', 'preprocessor_config.json', 'onnx/model_quantized.onnx']) {
    files[name] = [...(await readFile(new URL(name, MODEL)))];
  }
  const png = (await readFile(new URL('../public/icon.png', import.meta.url)).catch(() => null))?.toString('base64')
    ?? 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const page = await newPage({ answers: { image_png: png }, settings: { look: 'deck' } });
  // Answer the model commands per file, as the host does for the hub's addresses.
  await page.evaluate((model) => {
    const host = window.__QUORVEL__;
    const invoke = host.invoke.bind(host);
    window.__modelAsks = [];
    host.invoke = (name, args) => {
      if (name !== 'model_fetch' && name !== 'model_probe') return invoke(name, args);
      window.__modelAsks.push({ name, url: args.url });
      const file = Object.keys(model).find((f) => args.url.endsWith(`/resolve/main/${f}`));
      if (!file) return name === 'model_probe'
        ? Promise.resolve({ status: 404, contentType: 'text/plain', contentLength: 0, contentRange: null, body: [] })
        : Promise.reject('Couldn\u2019t reach the background model.');
      const bytes = model[file];
      if (name === 'model_fetch') return Promise.resolve(new Uint8Array(bytes).buffer);
      return Promise.resolve({ status: 200, contentType: 'application/octet-stream', contentLength: bytes.length, contentRange: null, body: bytes });
    };
  }, files);
  await emit(page, 'files-dropped', ['/home/me/sunset.png']);
  // The card opens by itself only for an image added less than 4 s before the page mounts, which a
  // loaded machine can miss: the row's Convert opens it either way.
  await page.locator('.shelf-row', { hasText: 'sunset.png' }).getByRole('button', { name: 'Convert' }).click();
  await page.locator('.export-card', { hasText: 'Edit sunset.png' }).waitFor();
  await page.locator('.export-bg', { hasText: 'Remove background' }).click();
  await page.getByRole('button', { name: 'Background removed' }).waitFor();
  await page.getByRole('button', { name: 'Download' }).waitFor();
  assert.equal(await page.locator('.export-error').count(), 0);
  assert.equal(await page.getByRole('button', { name: /JPEG/ }).isDisabled(), true);
  const asked = await page.evaluate(() => window.__modelAsks.map((a) => a.url));
  assert.ok(asked.some((u) => u.endsWith('/onnx/model_quantized.onnx')), asked.join('\n'));
  await page.close();
});
