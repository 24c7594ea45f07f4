import { expect, test } from 'vitest';
import { rateShort } from './format';
import { rateFigureScale } from './rateFit';

// Bytes per second, the figure the short rate format gives, and the scale it is drawn at in its slot.
test.each([
  ['idle', 0, '0', 1],
  ['the longest below 1 Mbps', 124_999.9, '1000K', 1],
  ['the longest with a decimal', 12_499_000, '100.0M', 1],
  ['about 1 Gbps', 136_000_000, '1088M', 1],
  ['about 15 Gbps', 1_865_000_000, '14920M', 1],
  ['just under 100 Gbps', 12_499_000_000, '99992M', 1],
  ['100 Gbps', 12_500_000_000, '100000M', 6 / 7],
  // A counter that jumps by 2^64 bytes within the sampler's shortest pass (0.4 s), as a float.
  ['the largest the host can report', Math.fround(2 ** 64 / 0.4), '368934881474191M', 6 / 16],
])('%s: %d B/s reads %s', (_what, bytesPerSecond, figure, scale) => {
  expect(rateShort(bytesPerSecond)).toBe(figure);
  expect(rateFigureScale(figure)).toBeCloseTo(scale, 10);
});

