import { act, renderHook } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { DEFAULT_STATS } from '../holders/types';
import { useNow, usePoll, useSystemReadings } from './useLive';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());
afterAll(() => vi.useRealTimers());

const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

test('a poll hands on an answer only when it differs from the one before', async () => {
  const answers = [{ a: 1 }, { a: 1 }, null, { a: 2 }];
  const seen = vi.fn();
  renderHook(() => usePoll(() => Promise.resolve(answers.shift() ?? null), 1000, seen));
  await act(flush);
  await tick(3000);
  expect(seen.mock.calls).toEqual([[{ a: 1 }], [{ a: 2 }]]);
});

test('the clock reads every second but changes only at the granularity it is asked for', async () => {
  vi.setSystemTime(new Date(2025, 0, 1, 9, 30, 10));
  let renders = 0;
  const { result, rerender } = renderHook(({ g }) => {
    renders += 1;
    return useNow(1000, g);
  }, { initialProps: { g: 60_000 } });
  expect(new Date(result.current).getSeconds()).toBe(0);
  const before = renders;
  await tick(49_000);
  expect(renders).toBe(before);
  await tick(1000);
  expect(new Date(result.current).getMinutes()).toBe(31);
  rerender({ g: 1000 });
  await tick(1000);
  expect(new Date(result.current).getSeconds()).toBe(1);
});

test('closed, a reading is taken only when the collapsed rates or battery change; opening takes the latest', async () => {
  let cpu = 10;
  let down = 1000;
  host.answer('system_stats', () => ({ ...DEFAULT_STATS, cpu: (cpu += 1), downBps: down }));
  const { result, rerender } = renderHook(({ full }) => useSystemReadings(full), { initialProps: { full: false } });
  await act(flush);
  const first = result.current;
  expect(first.stats.cpu).toBe(11);
  await tick(3000);
  expect(result.current).toBe(first);
  down = 5_000_000;
  await tick(1000);
  expect(result.current.stats.downBps).toBe(5_000_000);
  expect(result.current.stats.cpu).toBe(15);
  await tick(1000);
  rerender({ full: true });
  expect(result.current.stats.cpu).toBe(16);
  await tick(1000);
  expect(result.current.stats.cpu).toBe(17);
});
