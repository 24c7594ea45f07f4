import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { every } from './pollClock';

let stops: Array<() => void> = [];
const track = (stop: () => void): (() => void) => {
  stops.push(stop);
  return stop;
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});

afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
  vi.useRealTimers();
});

/** Advances the clock in 250 ms steps. */
function runFor(ms: number): void {
  for (let t = 0; t < ms; t += 250) vi.advanceTimersByTime(250);
}

test('jobs keep their own periods and run in one turn where the periods meet', () => {
  const log = { a: [] as number[], b: [] as number[] };
  const turns: number[] = [];
  const note = (name: 'a' | 'b') => () => {
    log[name].push(Date.now());
    if (turns.at(-1) !== Date.now()) turns.push(Date.now());
  };
  track(every(1000, note('a')));
  track(every(1500, note('b')));
  runFor(6000);
  expect(log.a).toEqual([1000, 2000, 3000, 4000, 5000, 6000]);
  expect(log.b).toEqual([1500, 3000, 4500, 6000]);
  expect(turns).toEqual([1000, 1500, 2000, 3000, 4000, 4500, 5000, 6000]);
});

test('a job started later joins the shared grid, so its first run may come sooner than a period', () => {
  const log = { a: [] as number[], b: [] as number[] };
  track(every(1000, () => log.a.push(Date.now())));
  vi.advanceTimersByTime(1700);
  track(every(1500, () => log.b.push(Date.now())));
  runFor(3000);
  expect(log.b).toEqual([3000, 4500]);
});

test('stopping the last job leaves no timer behind, and a stopped job never runs again', () => {
  const runs: number[] = [];
  const stopA = every(1000, () => runs.push(Date.now()));
  const stopB = every(4000, () => undefined);
  vi.advanceTimersByTime(1000);
  stopA();
  vi.advanceTimersByTime(3000);
  expect(runs).toEqual([1000]);
  stopB();
  expect(vi.getTimerCount()).toBe(0);
});

test('a late turn runs each job once and skips what it missed', () => {
  const runs: number[] = [];
  track(every(1000, () => runs.push(Date.now())));
  vi.advanceTimersByTime(999);
  vi.setSystemTime(10_400); // the machine slept: the pending timer fires nine periods late
  vi.advanceTimersByTime(1);
  expect(runs).toEqual([10_401]);
  vi.advanceTimersByTime(599);
  expect(runs).toEqual([10_401, 11_000]);
});

test('a job that throws does not keep the others of its turn from running', () => {
  const runs: string[] = [];
  track(
    every(1000, () => {
      throw new Error('broken poll');
    }),
  );
  track(every(1000, () => runs.push('second')));
  vi.advanceTimersByTime(1000);
  expect(runs).toEqual(['second']);
  expect(() => vi.advanceTimersByTime(1)).toThrow('broken poll');
});
