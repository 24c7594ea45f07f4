import { describe, expect, test } from 'vitest';
import type { ProviderUsage, UsageMeter } from '../../holders/tokens';
import { barList, mainMeter, meterText, overview, providerTotal, tileLine, weekRows } from './tokensView';

const NOW = new Date(2026, 2, 10, 12, 0);
const meter = (m: Partial<UsageMeter>): UsageMeter => ({ label: 'm', used: 0, limit: null, remaining: null, usedPercent: null, unit: 'percent', ...m });
const prov = (p: Partial<ProviderUsage>): ProviderUsage => ({
  id: 'x', name: 'X', present: true, plan: null, meters: [], tokensUsed: 0, inputTokens: 0, outputTokens: 0,
  requests: 0, models: [], days: [], metric: 'tokens', ...p,
});

test.each([
  [{ unit: 'percent', usedPercent: 37.4 }, '63% left'],
  [{ unit: 'percent', used: 12.2 }, '12% used'],
  [{ unit: 'percent', usedPercent: 90, remaining: 25 }, '25% left'],
  [{ unit: 'usd', used: 12.6 }, '$13'],
  [{ unit: 'usd', used: 1, remaining: 7.4 }, '$7 left'],
  [{ unit: 'requests', remaining: 1234 }, '1.2k left'],
  [{ unit: 'credits', used: 56789 }, '57k'],
])('meter %j reads %s', (m, text) => expect(meterText(meter(m))).toBe(text));

describe('main meter', () => {
  const pct10 = meter({ label: 'p10', unit: 'percent', usedPercent: 10 });
  const req90 = meter({ label: 'r90', unit: 'requests', limit: 100, usedPercent: 90 });
  const pct30 = meter({ label: 'p30', unit: 'percent', usedPercent: 30 });
  test.each([
    [[pct10, req90], 'p10'],
    [[req90, pct10], 'r90'],
    [[req90, pct30], 'p30'],
    [[meter({ label: 'usd', unit: 'usd', usedPercent: 5 }), meter({ label: 'lim', unit: 'tokens', limit: 5 })], 'usd'],
    [[meter({ label: 'none' })], 'none'],
  ])('of %#', (meters, label) => expect(mainMeter(meters)?.label).toBe(label));
  test('none without meters', () => expect(mainMeter([])).toBeNull());
});

test('week rows are the seven days ending today; older entries are left out', () => {
  const rows = weekRows([[{ day: '2026-03-02', tokens: 5 }, { day: '2026-03-04', tokens: 7 }, { day: '2026-03-10', tokens: 9 }]], NOW);
  expect(rows.map((r) => r.key)).toEqual(['2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07', '2026-03-08', '2026-03-09', '2026-03-10']);
  expect(rows.map((r) => r.tokens)).toEqual([7, 0, 0, 0, 0, 0, 9]);
  expect(rows.map((r) => r.today)).toEqual([false, false, false, false, false, false, true]);
});

describe('overview', () => {
  test('a provider without week entries counts its tokens used; the label has no "this week"', () => {
    const o = overview([prov({ tokensUsed: 50_000 })], NOW);
    expect(o.sum).toBe(50_000);
    expect(o.label).toBe('tokens');
    expect(o.slices).toEqual([{ index: 0, value: 50_000, start: 0, length: 100 }]);
  });

  test('requests are not mixed with tokens: they count 0 and leave one gapless arc', () => {
    const o = overview([prov({ id: 'a', tokensUsed: 2_000_000 }), prov({ id: 'b', requests: 300 })], NOW);
    expect(o.totals.map((t) => t.value)).toEqual([2_000_000, 0]);
    expect(o.slices).toEqual([{ index: 0, value: 2_000_000, start: 0, length: 100 }]);
  });

  test('several slices leave gaps; week totals mark the label; only requests read "requests"', () => {
    const o = overview([
      prov({ id: 'a', days: [{ day: '2026-03-10', tokens: 300 }] }),
      prov({ id: 'b', tokensUsed: 100 }),
    ], NOW);
    expect(o.label).toBe('tokens this week');
    expect(o.slices.map((s) => [s.start, s.length])).toEqual([[0, 73.6], [75, 23.6]]);
    expect(overview([prov({ requests: 4 })], NOW).label).toBe('requests');
    expect(providerTotal(prov({ metric: 'requests', requests: 9, tokensUsed: 3 }), NOW)).toEqual({ value: 9, kind: 'requests', fromWeek: false });
  });
});

test.each([
  [prov({ present: false }), 'Not installed'],
  [prov({}), 'No data yet'],
  [prov({ tokensUsed: 1, plan: 'Pro', meters: [meter({ usedPercent: 37.4 })] }), 'Pro · 63% left'],
  [prov({ tokensUsed: 1, meters: [meter({ usedPercent: 37.4 })] }), '63% left'],
  [prov({ tokensUsed: 1, plan: 'Pro' }), 'Pro'],
  [prov({ requests: 2 }), 'requests'],
  [prov({ tokensUsed: 2 }), 'tokens used'],
])('tile line %#: %s', (p, line) => expect(tileLine(p)).toBe(line));

test('bar lists keep at most six items above 0, as shares or against the largest', () => {
  const items = [0, 10, 30, 20, 5, 5, 5, 25].map((value, i) => ({ name: `m${i}`, value }));
  const shares = barList(items, true);
  expect(shares.map((r) => r.name)).toEqual(['m1', 'm2', 'm3', 'm4', 'm5', 'm6']);
  expect(shares[1]).toEqual({ name: 'm2', width: 40, text: '40%' });
  expect(barList(items.slice(1, 3), false)).toEqual([
    { name: 'm1', width: (10 / 30) * 100, text: '10' },
    { name: 'm2', width: 100, text: '30' },
  ]);
});
