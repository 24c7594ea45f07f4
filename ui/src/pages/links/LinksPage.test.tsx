import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import LinksPage from './LinksPage';
import ShortcutsPage from './ShortcutsPage';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

const typeIn = (label: string, value: string) => fireEvent.change(screen.getByRole('textbox', { name: label }), { target: { value } });

test('the search box opens a typed address, or the chosen service', async () => {
  render(<LinksPage />);
  typeIn('Search the web', 'github.com');
  fireEvent.keyDown(screen.getByRole('textbox', { name: 'Search the web' }), { key: 'Enter' });
  fireEvent.click(screen.getByRole('button', { name: 'YouTube' }));
  typeIn('Search the web', 'lo fi');
  fireEvent.click(screen.getByRole('button', { name: 'Go' }));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: 'https://github.com' }, { url: 'https://www.youtube.com/results?search_query=lo%20fi' }]);
});

test('an empty list says so', () => {
  render(<LinksPage />);
  expect(screen.getByText('No saved links')).toBeTruthy();
});

test('saved links: a 13th drops the oldest; open; remove', async () => {
  const twelve = Array.from({ length: 12 }, (_, i) => ({ id: String(100 - i), title: `site${11 - i}`, url: `https://site${11 - i}.com/` }));
  window.localStorage.setItem('quorvel.links', JSON.stringify(twelve));
  render(<LinksPage />);
  fireEvent.click(screen.getByRole('button', { name: 'Add link' }));
  typeIn('URL', 'www.site12.com');
  fireEvent.submit(screen.getByRole('textbox', { name: 'URL' }).closest('form')!);
  const stored = JSON.parse(window.localStorage.getItem('quorvel.links')!);
  expect(stored).toHaveLength(12);
  expect(stored[0]).toMatchObject({ title: 'www.site12.com', url: 'https://www.site12.com/' });
  expect(stored.at(-1).title).toBe('site1');
  expect(screen.queryByRole('textbox', { name: 'URL' })).toBeNull();
  expect(screen.getAllByText('site12.com')).toHaveLength(1);
  fireEvent.click(screen.getByTitle('https://www.site12.com/'));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: 'https://www.site12.com/' }]);
  fireEvent.click(screen.getAllByRole('button', { name: 'Remove link' })[0]!);
  expect(JSON.parse(window.localStorage.getItem('quorvel.links')!)).toHaveLength(11);
});

test('shortcuts: defaults launch; the form appends one', async () => {
  render(<ShortcutsPage />);
  expect(screen.getByText('6 of 12 shortcuts')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Open Spotify' }));
  fireEvent.click(screen.getByRole('button', { name: 'Open GitHub' }));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: 'spotify:' }, { url: 'https://github.com' }]);

  fireEvent.click(screen.getByRole('button', { name: 'Add' }));
  typeIn('Name', 'Pad');
  typeIn('Target', 'notepad');
  fireEvent.submit(screen.getByRole('textbox', { name: 'Target' }).closest('form')!);
  expect(screen.getByText('7 of 12 shortcuts')).toBeTruthy();
  expect(JSON.parse(window.localStorage.getItem('quorvel.shortcuts')!).at(-1)).toMatchObject({ name: 'Pad', kind: 'app', target: 'notepad' });
});

test('twelve shortcuts disable Add; removing one removes every twin', () => {
  const pad = { name: 'Pad', kind: 'app', target: 'notepad' };
  window.localStorage.setItem('quorvel.shortcuts', JSON.stringify([...Array(10).fill({ name: 'X', kind: 'app', target: 'x' }), pad, pad]));
  render(<ShortcutsPage />);
  expect(screen.getByText('12 of 12 shortcuts')).toBeTruthy();
  expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getAllByRole('button', { name: 'Remove Pad' })[0]!);
  expect(screen.getByText('10 of 12 shortcuts')).toBeTruthy();
  expect(JSON.parse(window.localStorage.getItem('quorvel.shortcuts')!)).toHaveLength(10);
});

test('an emptied list stays empty after a restart', () => {
  window.localStorage.setItem('quorvel.shortcuts', '[]');
  render(<ShortcutsPage />);
  expect(screen.getByText('0 of 12 shortcuts')).toBeTruthy();
});
