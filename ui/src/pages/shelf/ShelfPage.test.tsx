import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

async function mount() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
}

async function openShelf() {
  await mount();
  act(() => host.emit('notch-hover', true));
  fireEvent.click(await screen.findByRole('button', { name: 'File Tray' }));
  await act(async () => void (await vi.dynamicImportSettled()));
  await act(flush);
}

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

test('empty shelf: the large drop zone; hovering files reads "Release to stash"; Browse asks the host', async () => {
  await openShelf();
  expect(screen.getByText('Drop files here')).toBeTruthy();
  expect(screen.getByText('Stash files for later. Drop a photo to convert it or remove its background.')).toBeTruthy();
  act(() => host.emit('files-hover', true));
  expect(screen.getByText('Release to stash')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Browse' }));
  await act(flush);
  expect(host.callsOf('pick_files')).toEqual([{}]);
});

test('dropped files are listed, open with their app, drag out through the host, and can be removed and cleared', async () => {
  await mount();
  act(() => host.emit('files-dropped', ['/home/me/report.pdf', '/home/me/IMG_2041.JPG']));
  await act(async () => void (await vi.dynamicImportSettled()));
  await act(flush);
  expect(screen.getByText('2 stashed')).toBeTruthy();
  expect(screen.getByText('Drop files in, or drag them out into any app')).toBeTruthy();
  expect(document.querySelector('.panel-toast')?.textContent).toBe('File Tray Stashed 2 files');

  fireEvent.click(screen.getByRole('button', { name: 'report.pdf' }));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: '/home/me/report.pdf' }]);

  const row = screen.getByRole('button', { name: 'report.pdf' }).closest('li')!;
  expect(row.getAttribute('draggable')).toBe('true');
  fireEvent.dragStart(row);
  await act(flush);
  expect(host.callsOf('drag_files_out')).toEqual([{ paths: ['/home/me/report.pdf'] }]);

  fireEvent.click(screen.getAllByRole('button', { name: 'Remove file' })[0]!);
  expect(screen.getByText('1 stashed')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Clear tray' }));
  expect(screen.getByText('Drop files here')).toBeTruthy();
  expect(JSON.parse(window.localStorage.getItem('quorvel.files')!)).toEqual([]);
});

test('a stored entry without a path cannot be opened or dragged', async () => {
  window.localStorage.setItem('quorvel.files', JSON.stringify([{ id: '1-0-notes.txt', name: 'notes.txt', kind: 'file' }]));
  await openShelf();
  const name = screen.getByRole('button', { name: 'notes.txt' }) as HTMLButtonElement;
  expect(name.disabled).toBe(true);
  expect(name.closest('li')!.getAttribute('draggable')).toBe('false');
});
