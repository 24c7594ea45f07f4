import { act, fireEvent, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import { openTool } from '../pageTest';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const stored = () => JSON.parse(window.localStorage.getItem('quorvel.notes') ?? 'null');

test('notes are added on Enter, pinned, unpinned when removed, and dragged out as text', async () => {
  await openTool(host, 'Notes');
  expect(screen.getByText('No notes yet')).toBeTruthy();
  const field = screen.getByRole('textbox', { name: 'Notes' });
  expect(screen.getByRole('button', { name: 'Add' })).toHaveProperty('disabled', true);
  for (const text of ['  first  ', 'www.example.org']) {
    act(() => void fireEvent.change(field, { target: { value: text } }));
    act(() => void fireEvent.submit(field.closest('form')!));
  }
  expect(stored()).toEqual(['www.example.org', 'first']);
  expect((field as HTMLInputElement).value).toBe('');
  expect(screen.getByText('2 notes · Pin one to show it on the notch · Drag a note into any app')).toBeTruthy();

  act(() => void fireEvent.click(screen.getAllByRole('button', { name: 'Pin to notch' })[1]!));
  expect(window.localStorage.getItem('quorvel.notes.pinned')).toBe('first');
  expect(screen.getByRole('button', { name: 'Unpin note' })).toBeTruthy();

  const row = screen.getByText('www.example.org').closest('li')!;
  const data: Record<string, string> = {};
  const dataTransfer = { setData: (t: string, v: string) => (data[t] = v), effectAllowed: '' };
  act(() => void fireEvent.dragStart(row, { dataTransfer }));
  act(() => void fireEvent.dragEnd(row));
  await act(flush);
  expect(data).toEqual({ 'text/plain': 'www.example.org', 'text/uri-list': 'https://www.example.org' });
  expect(host.callsOf('drag_out_state')).toEqual([{ active: true }, { active: false }]);

  act(() => void fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[1]!));
  expect(stored()).toEqual(['www.example.org']);
  expect(window.localStorage.getItem('quorvel.notes.pinned')).toBeNull();
  expect(screen.getByText('1 note · Pin one to show it on the notch · Drag a note into any app')).toBeTruthy();
});

test('the scratchpad saves every edit, pins and clears', async () => {
  window.localStorage.setItem('quorvel.scratchpad.text', 'kept');
  await openTool(host, 'Scratchpad');
  const area = screen.getByRole('textbox', { name: 'Scratchpad' }) as HTMLTextAreaElement;
  expect(area.value).toBe('kept');
  expect(screen.getByText('Not pinned – open this tab to read it')).toBeTruthy();
  act(() => void fireEvent.change(area, { target: { value: '  hello   world  ' } }));
  expect(window.localStorage.getItem('quorvel.scratchpad.text')).toBe('  hello   world  ');
  expect(Number(window.localStorage.getItem('quorvel.scratchpad.savedAt'))).toBeGreaterThan(0);
  expect(screen.getByText('Saved just now')).toBeTruthy();
  expect(screen.getByText('2w · 17c')).toBeTruthy();
  act(() => void fireEvent.click(screen.getByRole('button', { name: /Pin to notch/ })));
  expect(window.localStorage.getItem('quorvel.scratchpad.pinned')).toBe('1');
  expect(screen.getByText('Pinned to notch')).toBeTruthy();
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Clear scratchpad' })));
  expect(area.value).toBe('');
  expect(window.localStorage.getItem('quorvel.scratchpad.text')).toBe('');
});
