import { act, fireEvent, render, screen } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { defaultSettings } from '../lib/settings';
import { PAGE_FAILED } from './expanded/ErrorBoundary';
import { App } from './App';

async function mountPreview(address: string, look: 'classic' | 'halo' | 'deck' = 'classic') {
  window.history.replaceState(null, '', address);
  render(<App initialSettings={{ ...defaultSettings(), look }} />);
  await act(async () => {
    await vi.dynamicImportSettled();
  });
}

test.each([
  ['classic', '.dock-btn', 15],
  ['halo', '.dock-btn', 15],
  ['deck', '.deck-tool', 19],
] as const)('outside the shell "?expanded" holds the %s panel open and every tool shows its empty state', async (look, selector, count) => {
  await mountPreview('/?expanded', look);
  expect(document.querySelector('.notch')!.classList.contains('is-expanded')).toBe(true);
  await screen.findAllByRole('button', { name: /./, hidden: true });
  expect(document.querySelectorAll(selector).length).toBe(count);
  for (let i = 0; i < count; i++) {
    // The deck's start view is rebuilt after each visit, so look the button up again.
    act(() => void fireEvent.click(document.querySelectorAll(selector)[i]!));
    expect(document.querySelector('.tool-pane')).not.toBeNull();
    expect(screen.queryByText(PAGE_FAILED)).toBeNull();
    if (look === 'deck') act(() => void fireEvent.click(screen.getByRole('tab', { name: 'Start', hidden: true })));
  }
  // Every tool page loads and renders once here: on a busy machine that is the slowest test.
}, 180_000);

test('without "expanded" the preview panel opens on mouse enter and closes 110 ms after leaving', async () => {
  vi.useFakeTimers();
  await mountPreview('/');
  const notch = document.querySelector('.notch')!;
  expect(notch.classList.contains('is-expanded')).toBe(false);
  act(() => void fireEvent.mouseEnter(notch));
  expect(notch.classList.contains('is-expanded')).toBe(true);
  act(() => void fireEvent.mouseLeave(notch));
  act(() => void vi.advanceTimersByTime(110));
  expect(notch.classList.contains('is-expanded')).toBe(false);
  vi.useRealTimers();
});

test('"update=preview" gives the demonstration offer in the collapsed slot', async () => {
  await mountPreview('/?update=preview');
  expect(document.querySelector('.slot')?.getAttribute('data-slot')).toBe('update');
  expect(document.querySelector('.slot')?.textContent).toBe('Update 9.9.9');
});

test('deck recent tabs keep the last three tools; closing the active tab goes to Start', async () => {
  await mountPreview('/?expanded', 'deck');
  await screen.findAllByRole('tab', { name: 'Start', hidden: true });
  const open = (label: string) => {
    const tool = Array.from(document.querySelectorAll('.deck-tool')).find((b) => b.textContent?.startsWith(label));
    act(() => void fireEvent.click(tool!));
    act(() => void fireEvent.click(screen.getByRole('tab', { name: 'Start', hidden: true })));
  };
  for (const label of ['Media', 'Weather', 'Notes', 'File Tray']) open(label);
  const tabs = () => screen.getAllByRole('tab', { hidden: true }).map((t) => t.textContent?.trim());
  expect(tabs()).toEqual(['Start', 'Weather', 'Notes', 'File Tray']);
  expect(JSON.parse(window.localStorage.getItem('quorvel.deck.recent')!)).toEqual(['weather', 'notes', 'files']);
  act(() => void fireEvent.click(screen.getByRole('tab', { name: 'Notes', hidden: true })));
  expect(document.querySelector('[data-page="notes"]')).not.toBeNull();
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Close Notes', hidden: true })));
  expect(document.querySelector('.deck-start')).not.toBeNull();
  expect(tabs()).toEqual(['Start', 'Weather', 'File Tray']);
});
