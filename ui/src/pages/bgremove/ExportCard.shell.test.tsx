import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { PanelContext, type PanelState } from '../../components/PanelContext';
import { EMPTY_HOLDERS } from '../../holders/types';
import { warmBridge } from '../../test/FakeHost';

// Inside the shell the host saves the download; the card and its notice follow its answer.
const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

vi.mock('./imageWork', () => ({
  loadSource: async () => ({ width: 40, height: 30, close: () => {} }),
  scaledCanvas: () => ({ width: 40, height: 30 }),
  encode: async () => new Blob(['png']),
  exportAll: async (_canvas: unknown, format: string) => ({
    estimates: { jpeg: 2048, png: 4096, webp: 1000, pdf: 3000 },
    result: new Blob([format]),
  }),
}));

const { ExportCard } = await import('./ExportCard');

const file = { id: '1-0-beach.png', name: 'beach.png', kind: 'image' as const, path: '/p/beach.png' };
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

let clicked: string[] = [];
let links: string[] = [];
let made = 0;

async function mountAndDownload() {
  const push = vi.fn();
  const panel = { holders: { ...EMPTY_HOLDERS, notices: { ...EMPTY_HOLDERS.notices, push } } } as unknown as PanelState;
  render(
    <PanelContext.Provider value={panel}>
      <ExportCard file={file} cutout={false} object={undefined} onClose={() => {}} />
    </PanelContext.Provider>,
  );
  await settle();
  fireEvent.click(screen.getByRole('button', { name: 'Download' }));
  await settle();
  return { push };
}

const note = () => document.querySelector('.export-note')?.textContent ?? null;
const error = () => document.querySelector('.export-error')?.textContent ?? null;

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  clicked = [];
  links = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:quorvel://app/${++made}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push(this.download);
    links.push(this.href);
  });
});

test('"Saved" waits for the host and names the file as it was saved', async () => {
  const { push } = await mountAndDownload();
  expect(clicked).toEqual(['beach-qv.png']);
  expect(note()).toBeNull();
  expect(push).not.toHaveBeenCalled();
  // An answer about another download is not this one's.
  act(() => host.emit('download-saved', { url: 'blob:quorvel://app/0', name: 'quorvel-usage.csv', savedName: 'quorvel-usage.csv' }));
  await settle();
  expect(note()).toBeNull();
  act(() => host.emit('download-saved', { url: links[0]!, name: 'beach-qv.png', savedName: 'beach-qv (1).png' }));
  await settle();
  expect(note()).toBe('Saved beach-qv (1).png');
  expect(push).toHaveBeenCalledWith({ app: 'File Tray', body: 'Saved beach-qv (1).png', color: '#30d158' });
});

test('a save that fails shows only the failure', async () => {
  const { push } = await mountAndDownload();
  const message = "Couldn't save beach-qv.png: the download folder cannot be written.";
  act(() => host.emit('download-failed', { url: links[0]!, name: 'beach-qv.png', message }));
  await settle();
  expect(error()).toBe(message);
  expect(note()).toBeNull();
  // The failure's notice comes from the root view, for every download; the card adds none.
  expect(push).not.toHaveBeenCalled();
});

test('while a save waits the card says so, offers no second save and keeps no word of the last one', async () => {
  const { push } = await mountAndDownload();
  const button = () => document.querySelector<HTMLButtonElement>('.export-download')!;
  expect([button().textContent, button().disabled]).toEqual(['Saving…', true]);
  fireEvent.click(button());
  await settle();
  expect(clicked).toEqual(['beach-qv.png']);
  act(() => host.emit('download-saved', { url: links[0]!, name: 'beach-qv.png', savedName: 'beach-qv.png' }));
  await settle();
  expect([button().textContent, button().disabled, note()]).toEqual(['Download', false, 'Saved beach-qv.png']);

  // The next save of the same name fails before WebKit learns its name: the card shows that
  // failure, not the earlier "Saved".
  fireEvent.click(button());
  await settle();
  expect([button().textContent, note(), error()]).toEqual(['Saving…', null, null]);
  const early = "Couldn't save the download: the download failed.";
  act(() => host.emit('download-failed', { url: links[1]!, name: '', message: early }));
  await settle();
  expect([button().textContent, note(), error()]).toEqual(['Download', null, early]);
  expect(push.mock.calls.map(([n]) => (n as { body: string }).body)).toEqual(['Saved beach-qv.png']);
});
