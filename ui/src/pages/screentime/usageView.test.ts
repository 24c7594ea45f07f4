import { describe, expect, test } from 'vitest';
import { barWidth, categoryGradient, deltaOf, EMPTY_REPORT, pageState, shownApps, timelineBars, trendHeights, type AppRow } from './usageView';

const app = (i: number, category = 'Browser'): AppRow => ({ id: `a${i}`, name: `App ${i}`, processName: 'p', category, seconds: 100 * i, percent: 1 });

describe('page state', () => {
  const withData = { ...EMPTY_REPORT, screenSeconds: 10, apps: [app(1)] };
  test.each([
    [null, false, false, 'loading'],
    [null, true, false, 'error'],
    [EMPTY_REPORT, false, false, 'empty'],
    [{ ...withData, prefs: { ...EMPTY_REPORT.prefs, enabled: false } }, false, true, 'empty'],
    [withData, true, false, 'main'],
    [withData, false, true, 'detail'],
  ] as const)('%#: %s', (report, error, detail, state) => expect(pageState(report, error, detail)).toBe(state));
});

test.each([
  [-12.6, { dir: 'down', text: '13% vs yesterday' }],
  [0, { dir: 'up', text: '0% vs yesterday' }],
  [240.2, { dir: 'up', text: '240% vs yesterday' }],
])('delta %d', (d, want) => expect(deltaOf(d)).toEqual(want));

test.each([[0.5, 4], [130, 100], [37, 37]])('bar of percent %d is %d wide', (p, w) => expect(barWidth(p)).toBe(w));

test('six rows and an Other row; a filter shows its own apps only', () => {
  const apps = [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => app(i, i <= 2 ? 'Design' : 'Browser'));
  const all = shownApps(apps, null);
  expect(all.rows.map((r) => r.id)).toEqual(['a1', 'a2', 'a3', 'a4', 'a5', 'a6']);
  expect(all.other).toBe(700 + 800 + 900);
  expect(shownApps(apps, 'Design')).toEqual({ rows: [apps[0], apps[1]], other: null });
  expect(shownApps([...apps.slice(0, 6), { ...app(0), seconds: 0 }], null).other).toBeNull();
});

test('the timeline shows even hours on a scale of all 24; quiet hours get 4%', () => {
  const hours = Array.from({ length: 24 }, (_, hour) => ({ hour, seconds: hour === 9 ? 1000 : hour === 8 ? 500 : 0 }));
  const bars = timelineBars(hours);
  expect(bars.map((b) => b.hour)).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22]);
  expect(bars.find((b) => b.hour === 8)!.width).toBe(50);
  expect(Math.max(...bars.map((b) => b.width))).toBe(50);
  expect(bars[0]!.width).toBe(4);
});

test('trend bars are at least 8% high', () => {
  expect(trendHeights([{ seconds: 0 }, { seconds: 50 }, { seconds: 200 }])).toEqual([8, 25, 100]);
});

test('the category ring runs over the used categories in chart colours', () => {
  expect(categoryGradient([{ seconds: 0 }])).toBeNull();
  expect(categoryGradient([{ seconds: 300 }, { seconds: 0 }, { seconds: 100 }])).toBe(
    'conic-gradient(var(--chart-1) 0% 75%, var(--chart-2) 75% 100%)',
  );
});
