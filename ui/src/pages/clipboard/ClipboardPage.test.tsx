import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

const NOW = Date.now();
const HISTORY = [
  { id: 3, text: 'https://example.com/docs', kind: 'link', at: NOW - 20_000 },
  { id: 2, text: 'const a = 1;\nconst b = 2;', kind: 'code', at: NOW - 90_000 },
  { id: 1, text: 'Meeting notes for Tuesday', kind: 'text', at: NOW - 90 * 60_000 },
];

async function openClipboard() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  fireEvent.click(await screen.findByRole('button', { name: 'Clipboard' }));
  await act(async () => void (await vi.dynamicImportSettled()));
  await act(flush);
}

// The panel and the page load lazily; loading them once here keeps that cost out of the tests.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./ClipboardPage')]));
beforeEach(() => host.reset());
afterEach(() => vi.useRealTimers());

test('fetched once at start while collapsed, again on opening, every 1.2 s while open, once on closing', async () => {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  expect(host.callsOf('clipboard_history')).toHaveLength(1);
  act(() => host.emit('notch-hover', true));
  const button = await screen.findByRole('button', { name: 'Clipboard' });
  expect(host.callsOf('clipboard_history')).toHaveLength(1);
  vi.useFakeTimers();
  act(() => void fireEvent.click(button));
  await act(flush);
  expect(host.callsOf('clipboard_history')).toHaveLength(2);
  await act(async () => void (await vi.advanceTimersByTimeAsync(3600)));
  expect(host.callsOf('clipboard_history')).toHaveLength(5);
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Home' })));
  await act(async () => void (await vi.advanceTimersByTimeAsync(3600)));
  expect(host.callsOf('clipboard_history')).toHaveLength(6);
});

test('rows show kind, preview and age; search narrows them', async () => {
  host.answer('clipboard_history', HISTORY);
  // Ages are read against the clock, which must not have moved on however slowly the page loads.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  await openClipboard();
  expect(screen.getByText('Recent · 3')).toBeTruthy();
  const rows = document.querySelectorAll('.clip-row');
  expect(Array.from(rows, (r) => r.querySelector('.clip-age')!.textContent)).toEqual(['now', '2m ago', '2h ago']);
  expect(screen.getByText('const a = 1; const b = 2;')).toBeTruthy();
  expect(rows[2]!.getAttribute('title')).toBe('Meeting notes for Tuesday\n\nClick to copy, or drag into another app');
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search clipboard' }), { target: { value: 'TUES' } });
  expect(document.querySelectorAll('.clip-row')).toHaveLength(1);
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search clipboard' }), { target: { value: 'zebra' } });
  expect(screen.getByText('No matches')).toBeTruthy();
});

test('copying writes the full text, reloads, and shows "Copied" for 1.4 s', async () => {
  host.answer('clipboard_history', HISTORY);
  host.answer('clipboard_write', false);
  await openClipboard();
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  const before = host.callsOf('clipboard_history').length;
  fireEvent.click(screen.getAllByRole('button', { name: 'Copy item' })[1]!);
  await act(flush);
  expect(host.callsOf('clipboard_write')).toEqual([{ text: 'const a = 1;\nconst b = 2;' }]);
  expect(host.callsOf('clipboard_history').length).toBeGreaterThan(before);
  expect(document.querySelectorAll('.clip-age')[1]!.textContent).toBe('Copied');
  await act(async () => void (await vi.advanceTimersByTimeAsync(1400)));
  expect(document.querySelectorAll('.clip-age')[1]!.textContent).toBe('2m ago');
});

test('an older row copied comes back at the top under a new id and reads "Copied" there', async () => {
  // As the host does it: the copied text is recorded again, newest, and its older entry goes.
  let history = HISTORY;
  host.answer('clipboard_history', () => history);
  host.answer('clipboard_write', ({ text }: Record<string, unknown>) => {
    const old = history.find((e) => e.text === text)!;
    history = [{ ...old, id: 4, at: NOW }, ...history.filter((e) => e !== old)];
    return true;
  });
  await openClipboard();
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  fireEvent.click(screen.getAllByRole('button', { name: 'Copy item' })[2]!);
  await act(flush);
  const rows = () => Array.from(document.querySelectorAll('.clip-row'), (r) => [r.querySelector('.clip-text')!.textContent, r.querySelector('.clip-age')!.textContent]);
  expect(rows()).toEqual([
    ['Meeting notes for Tuesday', 'Copied'],
    ['https://example.com/docs', 'now'],
    ['const a = 1; const b = 2;', '2m ago'],
  ]);
  await act(async () => void (await vi.advanceTimersByTimeAsync(1400)));
  expect(rows()[0]).toEqual(['Meeting notes for Tuesday', 'now']);
});

test('each row is named by its text, shortened, and its age; "Copied" just after a copy', async () => {
  const long = `${'word '.repeat(14)}and the rest of a long paragraph`;
  host.answer('clipboard_history', [
    { id: 4, text: long, kind: 'text', at: NOW - 20_000 },
    { id: 3, text: 'data:image/png;base64,iVBORw0KGgo=', kind: 'text', at: NOW - 90_000 },
    { id: 2, text: ' \n\t ', kind: 'text', at: NOW - 90 * 60_000 },
    { id: 1, text: 'Meeting notes for Tuesday', kind: 'text', at: NOW - 36 * 3_600_000 },
  ]);
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  await openClipboard();
  const names = [
    'word word word word word word word word word word word word…, now',
    'Image · PNG preview, 2m ago',
    'Blank text, 2h ago',
    'Meeting notes for Tuesday, 2d ago',
  ];
  expect(names.map((name) => screen.getByRole('listitem', { name }))).toEqual(Array.from(document.querySelectorAll('.clip-row')));
  fireEvent.click(screen.getAllByRole('button', { name: 'Copy item' })[3]!);
  await act(flush);
  expect(screen.getByRole('listitem', { name: 'Meeting notes for Tuesday, Copied' })).toBeTruthy();
});

test('no history shows the empty line', async () => {
  await openClipboard();
  expect(screen.getByText('Copy something to see it here')).toBeTruthy();
  expect(screen.getByText('Recent')).toBeTruthy();
});

test('dragging a row offers its text and tells the host a drag is under way', async () => {
  host.answer('clipboard_history', [{ id: 9, text: 'www.example.com', kind: 'text', at: NOW }]);
  await openClipboard();
  const data = new Map<string, string>();
  const dataTransfer = { setData: (t: string, v: string) => data.set(t, v), effectAllowed: '' };
  const row = document.querySelector('.clip-row')!;
  fireEvent.dragStart(row, { dataTransfer });
  fireEvent.dragEnd(row);
  await act(flush);
  expect(Object.fromEntries(data)).toEqual({ 'text/plain': 'www.example.com', 'text/uri-list': 'https://www.example.com' });
  expect(host.callsOf('drag_out_state')).toEqual([{ active: true }, { active: false }]);
});
