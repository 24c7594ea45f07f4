import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import EmojiPage from './EmojiPage';
import { prefetchSheet, SHEET_LINGER_MS } from './sheetLoad';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  // Without a fetch the page names the sheet asset itself and draws at once.
  vi.stubGlobal('fetch', undefined);
});
afterEach(() => vi.unstubAllGlobals());

test('clicking an emoji writes it to the clipboard, marks it copied for 0.9 s and puts it first in Recent', async () => {
  vi.useFakeTimers();
  render(<EmojiPage />);
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search emoji' }), { target: { value: 'pizza' } });
  fireEvent.click(screen.getByRole('button', { name: 'Copy 🍕' }));
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search emoji' }), { target: { value: '' } });
  await act(flush);
  expect(host.callsOf('clipboard_write')).toEqual([{ text: '🍕' }]);
  expect(document.querySelector('.emoji-hint')!.textContent).toBe('copied ');
  expect(document.querySelector('.emoji-hint [role="img"]')!.getAttribute('aria-label')).toBe('🍕');
  expect(document.querySelectorAll('.emoji-recent .emoji-btn')[0]!.getAttribute('aria-label')).toBe('Copy 🍕');
  act(() => void vi.advanceTimersByTime(900));
  expect(document.querySelector('.emoji-hint')!.textContent).toBe('click to copy');
  vi.useRealTimers();
});

test('emoji are cells of the sprite sheet; one the sheet lacks is text', () => {
  window.localStorage.setItem('quorvel.emoji.recent', JSON.stringify(['Ω']));
  render(<EmojiPage />);
  fireEvent.click(screen.getByRole('tab', { name: 'Symbols' }));
  // © sits in column 0, row 12 of the 62 x 62 grid.
  const copyright = screen.getByRole('img', { name: '©️' }) as HTMLElement;
  expect(copyright.style.width).toBe('28px');
  expect(copyright.style.backgroundPosition).toBe(`0% ${(12 * 100) / 61}%`);
  // The sheet comes from one stylesheet rule: an image named in each glyph's own style is loaded
  // and decoded once per glyph in WebKit.
  expect(copyright.classList.contains('is-sheet')).toBe(true);
  for (const glyph of document.querySelectorAll<HTMLElement>('.emoji-glyph')) expect(glyph.style.backgroundImage).toBe('');
  const text = screen.getByRole('img', { name: 'Ω' });
  expect(text.textContent).toBe('Ω');
  expect(text.getAttribute('style')).toBeNull();
});

test('searching hides Recent and unmarks the tab; choosing a tab clears the search; Escape stays in the field', () => {
  const onWindowKey = vi.fn();
  window.addEventListener('keydown', onWindowKey);
  render(<EmojiPage />);
  const field = screen.getByRole('searchbox', { name: 'Search emoji' });
  fireEvent.change(field, { target: { value: 'pizza' } });
  expect(screen.getByText('1 match')).toBeTruthy();
  expect(screen.queryByText('Recent')).toBeNull();
  expect(screen.getAllByRole('tab').every((t) => t.getAttribute('aria-selected') === 'false')).toBe(true);
  fireEvent.keyDown(field, { key: 'Escape' });
  expect(onWindowKey).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole('tab', { name: 'Nature' }));
  expect((field as HTMLInputElement).value).toBe('');
  expect(screen.getByRole('tab', { name: 'Nature' }).getAttribute('aria-selected')).toBe('true');
  window.removeEventListener('keydown', onWindowKey);
});

describe('the sprite sheet, fetched once into a copy the glyphs\' one rule names', () => {
  let replies: ((ok: boolean) => void)[];
  let revoked: string[];
  const { createObjectURL, revokeObjectURL } = URL;
  beforeEach(() => {
    vi.useFakeTimers();
    replies = [];
    revoked = [];
    vi.stubGlobal('fetch', vi.fn(() => new Promise((resolve) => replies.push((ok) => resolve({ ok, status: ok ? 200 : 404, blob: async () => new Blob(['png']) })))));
    let made = 0;
    URL.createObjectURL = vi.fn(() => `blob:sheet-${++made}`);
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  });
  afterEach(() => {
    cleanup();
    act(() => void vi.advanceTimersByTime(SHEET_LINGER_MS)); // the copy is let go: no state for the next test
    vi.useRealTimers();
    Object.assign(URL, { createObjectURL, revokeObjectURL });
  });
  const rule = () => document.querySelector('.emoji-page style')?.textContent ?? null;

  test.each([
    ['the fetched copy', true, 'url("blob:sheet-1")'],
    ['the asset itself when the fetch fails', false, 'url("/'],
  ])('until the bytes are in the page says it is loading; then the rule names %s', async (_, ok, named) => {
    prefetchSheet(); // the pointer rests on the Emoji button
    const { unmount } = render(<EmojiPage />);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Loading emoji…')).toBeTruthy();
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('button', { name: /^Copy / })).toBeNull();
    expect(rule()).toBeNull();
    await act(async () => replies[0]!(ok));
    expect(screen.queryByText('Loading emoji…')).toBeNull();
    expect(screen.getAllByRole('tab')).toHaveLength(8);
    expect(rule()).toContain(named);
    unmount();
    act(() => void vi.advanceTimersByTime(SHEET_LINGER_MS));
    expect(revoked).toEqual(ok ? ['blob:sheet-1'] : []);
  });

  test('with the bytes already in (fetched while the pointer rested on the button) the first render draws the glyphs', async () => {
    prefetchSheet();
    await act(async () => replies[0]!(true));
    render(<EmojiPage />);
    expect(screen.queryByText('Loading emoji…')).toBeNull();
    expect(rule()).toContain('blob:sheet-1');
    expect(document.querySelector('.emoji-glyphs.is-loading')).toBeNull();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  test('a return within the linger reuses the copy; a later one fetches it again', async () => {
    const first = render(<EmojiPage />);
    await act(async () => replies[0]!(true));
    first.unmount();
    act(() => void vi.advanceTimersByTime(SHEET_LINGER_MS - 1));
    const second = render(<EmojiPage />);
    await act(flush);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(rule()).toContain('blob:sheet-1');
    second.unmount();
    act(() => void vi.advanceTimersByTime(SHEET_LINGER_MS));
    expect(revoked).toEqual(['blob:sheet-1']);
    render(<EmojiPage />);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Loading emoji…')).toBeTruthy();
  });
});
