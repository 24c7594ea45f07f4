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
});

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
