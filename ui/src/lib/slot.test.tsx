import { act, render } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { RotatingSlot } from '../components/collapsed/RotatingSlot';
import { pinnedText, slotItems, type SlotInput, type SlotItem } from './slot';

const base: SlotInput = {
  updateVersion: null, downBps: 0, upBps: 0, weather: null, pinnedText: null, usageText: null,
  battery: null, deviceText: null, idle: true,
  live: { pinned: true, usage: true, battery: true, device: true },
};

test('items in their order, each under its condition', () => {
  const items = slotItems({
    ...base, updateVersion: '1.2.0', downBps: 1500, upBps: 150_000, weather: { temperature: 21.6, condition: 'Clear' },
    pinnedText: 'Buy milk', usageText: '1h 5m', battery: 18, deviceText: 'Buds',
  });
  expect(items).toEqual([
    { id: 'update', text: 'Update 1.2.0' },
    { id: 'speed', text: '↓12K ↑1.2M' },
    { id: 'weather', text: '22° Clear' },
    { id: 'note', text: '◉ Buy milk' },
    { id: 'usage', text: 'Today 1h 5m' },
    { id: 'battery', text: '18% Battery' },
    { id: 'device', text: 'Buds Connected' },
  ]);
  expect(slotItems(base)).toEqual([{ id: 'speed', text: '↓0 ↑0' }]);
  expect(slotItems({ ...base, battery: 21 }).map((i) => i.id)).toEqual(['speed']);
  expect(slotItems({ ...base, battery: 5, idle: false }).map((i) => i.id)).toEqual(['speed']);
  expect(slotItems({ ...base, weather: { temperature: 3, condition: '' } })[1]?.text).toBe('3°');
});

test('pinned text: the note first, else a pinned scratchpad; first line, 42 characters', () => {
  const long = 'x'.repeat(100);
  expect(pinnedText(`  ${long}\nsecond`, '1', 'pad')).toBe('x'.repeat(42));
  expect(pinnedText('  ', '1', '\n  draft line\nmore')).toBe('draft line');
  expect(pinnedText(null, '0', 'draft')).toBeNull();
  expect(pinnedText(null, '1', '   ')).toBeNull();
});

test('the slot rotates every 4200 ms and restarts at the first item when the set changes', () => {
  vi.useFakeTimers();
  const shown = () => document.querySelector('.slot')?.getAttribute('data-slot');
  const speed: SlotItem = { id: 'speed', text: 's' };
  const weather: SlotItem = { id: 'weather', text: 'w' };
  const note: SlotItem = { id: 'note', text: 'n' };
  const view = render(<RotatingSlot items={[speed]} render={(i) => i.text} />);
  act(() => void vi.advanceTimersByTime(10_000));
  expect(shown()).toBe('speed');
  view.rerender(<RotatingSlot items={[speed, weather, note]} render={(i) => i.text} />);
  act(() => void vi.advanceTimersByTime(4200));
  expect(shown()).toBe('weather');
  // new objects with the same ids do not restart the slot
  view.rerender(<RotatingSlot items={[{ ...speed }, { ...weather }, { ...note }]} render={(i) => i.text} />);
  act(() => void vi.advanceTimersByTime(4200));
  expect(shown()).toBe('note');
  view.rerender(<RotatingSlot items={[speed, weather]} render={(i) => i.text} />);
  expect(shown()).toBe('speed');
  act(() => void vi.advanceTimersByTime(4199));
  expect(shown()).toBe('speed');
  act(() => void vi.advanceTimersByTime(1));
  expect(shown()).toBe('weather');
  vi.useRealTimers();
});
