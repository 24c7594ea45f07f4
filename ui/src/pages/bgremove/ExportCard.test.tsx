import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, expect, test, vi } from 'vitest';
import { PanelContext, type PanelState } from '../../components/PanelContext';
import { EMPTY_HOLDERS } from '../../holders/types';
import type { Format } from './exportNames';

// Canvas work and the model are replaced: the card's own logic is what is under test.
const work = vi.hoisted(() => ({
  exports: [] as { format: string; resolve(): void; reject(e: Error): void }[],
  removals: [] as { progress(p: number): void; resolve(): void; reject(e: Error): void }[],
  // When set, the photo loads only once the test lets it.
  heldSource: null as null | { release(): void },
}));

vi.mock('./imageWork', () => ({
  loadSource: () =>
    new Promise((resolve) => {
      const bitmap = { width: 4000, height: 3000, close: () => {} };
      if (work.heldSource) work.heldSource.release = () => resolve(bitmap);
      else resolve(bitmap);
    }),
  scaledCanvas: () => ({ width: 1600, height: 1200 }),
  encode: async () => new Blob(['png']),
  exportAll: (_canvas: unknown, format: Format) =>
    new Promise((resolve, reject) => {
      work.exports.push({
        format,
        resolve: () => resolve({ estimates: { jpeg: 2048, png: 4096, webp: 1000, pdf: 3 * 1024 * 1024 }, result: new Blob([format]) }),
        reject,
      });
    }),
}));

vi.mock('./model', () => ({
  removeBackground: (_png: Blob, progress: (p: number) => void) =>
    new Promise((resolve, reject) => {
      work.removals.push({ progress, resolve: () => resolve({ width: 1600, height: 1200, close: () => {} }), reject });
    }),
}));

const { ExportCard } = await import('./ExportCard');

const file = { id: '1-0-cat.png', name: 'cat.png', kind: 'image' as const, path: '/p/cat.png' };
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

function mount(cutout: boolean) {
  const push = vi.fn();
  const panel = { holders: { ...EMPTY_HOLDERS, notices: { ...EMPTY_HOLDERS.notices, push } } } as unknown as PanelState;
  render(
    <PanelContext.Provider value={panel}>
      <ExportCard file={file} cutout={cutout} object={undefined} onClose={() => {}} />
    </PanelContext.Provider>,
  );
  return { push };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(() => {
  work.exports.length = 0;
  work.removals.length = 0;
  work.heldSource = null;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => `blob:${(b as Blob).size}-${Math.random()}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});

test('a cutout shows its progress, blocks JPEG and PDF, and downloads with a notice', async () => {
  const { push } = mount(true);
  await settle();
  expect(button(/Removing background… 0%/)).toBeTruthy();
  act(() => work.removals[0]!.progress(42));
  expect(button(/Removing background… 42%/)).toBeTruthy();
  expect((button('Removing… 42%') as HTMLButtonElement).disabled).toBe(true);
  work.removals[0]!.resolve();
  await settle();
  work.exports[0]!.resolve();
  await settle();
  expect(button('Background removed')).toBeTruthy();
  const jpeg = button(/JPEG/) as HTMLButtonElement;
  expect(jpeg.disabled).toBe(true);
  expect(jpeg.title).toBe('A cutout needs PNG or WebP');
  expect(jpeg.textContent).toBe('JPEG2 KB');
  expect(button(/PDF/).textContent).toBe('PDF3.0 MB');
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
  fireEvent.click(button('Download'));
  await settle();
  expect(push).toHaveBeenCalledWith({ app: 'File Tray', body: 'Saved cat-cutout-qv.png', color: '#30d158' });
  expect(screen.getByText('Saved cat-cutout-qv.png')).toBeTruthy();
});

test('a failed removal reads the sentence, turns the cutout off and shows no result', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  mount(true);
  await settle();
  work.removals[0]!.reject(new Error('network'));
  await settle();
  expect(screen.getByText("Couldn't remove the background. Try the photo again.")).toBeTruthy();
  expect(button('Remove background')).toBeTruthy();
  expect((button('Download') as HTMLButtonElement).disabled).toBe(true);
  expect(document.querySelector('.export-preview')).toBeNull();
});

test('two quick format changes show only the second result', async () => {
  mount(false);
  await settle();
  work.exports[0]!.resolve();
  await settle();
  fireEvent.click(button(/WebP/));
  fireEvent.click(button(/JPEG/));
  expect(work.exports.map((e) => e.format)).toEqual(['png', 'webp', 'jpeg']);
  work.exports[2]!.resolve();
  await settle();
  work.exports[1]!.resolve();
  await settle();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
  fireEvent.click(button('Download'));
  await settle();
  expect(screen.getByText('Saved cat-qv.jpg')).toBeTruthy();
  expect(button(/JPEG/).getAttribute('aria-pressed')).toBe('true');
});

test('a format chosen while the photo still loads is the one its result is made in and saved as', async () => {
  work.heldSource = { release: () => {} };
  mount(false);
  await settle();
  fireEvent.click(button(/WebP/));
  expect(button(/WebP/).getAttribute('aria-pressed')).toBe('true');
  work.heldSource.release();
  await settle();
  expect(work.exports.map((e) => e.format)).toEqual(['webp']);
  work.exports[0]!.resolve();
  await settle();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
  fireEvent.click(button('Download'));
  await settle();
  expect(screen.getByText('Saved cat-qv.webp')).toBeTruthy();
});

test.each([
  ['pdf', 'PDF', 'cat-qv.pdf'],
  ['jpeg', 'JPEG', 'cat-qv.jpg'],
])('after a failed cutout from %s, the kept result downloads under its own extension', async (format, label, name) => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const blobs = new Map<string, Blob>();
  vi.mocked(URL.createObjectURL).mockImplementation((b) => {
    const url = `blob:${blobs.size}`;
    blobs.set(url, b as Blob);
    return url;
  });
  const saved: { name: string; bytes: string }[] = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    const entry = { name: this.download, bytes: '' };
    saved.push(entry);
    const reader = new FileReader();
    reader.onload = () => (entry.bytes = reader.result as string);
    reader.readAsText(blobs.get(this.href)!);
  });
  mount(false);
  await settle();
  work.exports[0]!.resolve();
  await settle();
  fireEvent.click(button(new RegExp(label)));
  work.exports[1]!.resolve();
  await settle();
  fireEvent.click(button('Remove background'));
  await settle();
  work.removals[0]!.reject(new Error('model download failed'));
  await settle();
  expect(screen.getByText("Couldn't remove the background. Try the photo again.")).toBeTruthy();
  // The card is back where it was before the cutout: the kept result, its format chosen.
  expect(button(new RegExp(label)).getAttribute('aria-pressed')).toBe('true');
  fireEvent.click(button('Download'));
  await vi.waitFor(() => expect(saved).toEqual([{ name, bytes: format }]));
  expect(screen.getByText(`Saved ${name}`)).toBeTruthy();
});
