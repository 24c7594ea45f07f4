import { expect, test } from 'vitest';
import { barHeights, barTick, FALLBACK_LEVEL } from './musicBars';

test('a fresh peak raises the level at once; it then decays by 0.82 a tick', () => {
  let s = barTick({ level: 0.2, phase: 0 }, 0.9, 1000, 1050);
  expect(s).toEqual({ level: 0.9, phase: 1 });
  s = barTick(s, 0.1, 1000, 1140);
  expect(s.level).toBeCloseTo(0.9 * 0.82);
  expect(s.phase).toBe(2);
});

test('without a peak in the last 1500 ms the bars follow the fallback level', () => {
  expect(barTick({ level: 0, phase: 0 }, 0.05, 0, 1500).level).toBe(FALLBACK_LEVEL);
  expect(barTick({ level: 0, phase: 0 }, null, null, 10).level).toBe(FALLBACK_LEVEL);
  expect(barTick({ level: 0, phase: 0 }, 0.05, 0, 1499).level).toBe(0.05);
});

test('peaks are clamped to 0..1', () => {
  expect(barTick({ level: 0, phase: 0 }, 7, 0, 10).level).toBe(1);
});

test('bar heights stay within 22..100 % and differ by phase', () => {
  expect(barHeights({ level: 0, phase: 3 })).toEqual([22, 22, 22, 22]);
  const full = barHeights({ level: 1, phase: 0 });
  // m = 0.55 + 0.45 sin(i * 1.9): bar 0 is 22 + 86 * 0.55 = 69.3
  expect(full[0]).toBe(69);
  for (const h of full) expect(h).toBeGreaterThanOrEqual(22);
  for (const h of full) expect(h).toBeLessThanOrEqual(100);
});
