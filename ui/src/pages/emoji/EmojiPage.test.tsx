import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import EmojiPage from './EmojiPage';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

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

test('until the sprite sheet is decoded the page says it is loading instead of drawing empty glyphs', async () => {
  let decoded!: () => void;
  const decode = vi.fn(() => new Promise<void>((resolve) => (decoded = resolve)));
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { value: decode, configurable: true });
  try {
    render(<EmojiPage />);
    expect(screen.getByText('Loading emoji…')).toBeTruthy();
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('button', { name: /^Copy / })).toBeNull();
    await act(async () => decoded());
    expect(screen.queryByText('Loading emoji…')).toBeNull();
    expect(screen.getAllByRole('tab')).toHaveLength(8);
  } finally {
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
  }
});
