import { afterEach, expect, test, vi } from 'vitest';
import { stopwatchTime } from '../lib/format';
import { createStopwatch } from './stopwatch';

afterEach(() => vi.useRealTimers());

test('runs from a start mark, keeps its time when paused, and reset returns to zero', () => {
  vi.useFakeTimers();
  let now = 1_000_000;
  const sw = createStopwatch(() => now);
  const seen = vi.fn();
  sw.subscribe(seen);
  sw.toggle();
  now += 3_660_000;
  vi.advanceTimersByTime(100);
  expect(stopwatchTime(sw.snapshot().elapsed)).toBe('61:00.0');
  sw.toggle();
  now += 5000;
  vi.advanceTimersByTime(1000);
  expect(sw.snapshot()).toEqual({ elapsed: 3_660_000, running: false });
  sw.toggle();
  now += 1234;
  sw.toggle();
  expect(sw.snapshot().elapsed).toBe(3_661_234);
  sw.reset();
  expect(stopwatchTime(sw.snapshot().elapsed)).toBe('00:00.0');
  expect(seen).toHaveBeenCalledTimes(6);
  // No interval keeps ticking after a reset.
  expect(vi.getTimerCount()).toBe(0);
});
