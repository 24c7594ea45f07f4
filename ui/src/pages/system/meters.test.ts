import { describe, expect, test } from 'vitest';
import { DEFAULT_STATS } from '../../holders/types';
import { meterCards, needsAttention, pushHistory, seedHistory } from './meters';

const stats = (s: Partial<typeof DEFAULT_STATS>) => ({ ...DEFAULT_STATS, ...s });
const card = (s: Partial<typeof DEFAULT_STATS>, i: number) => meterCards(stats(s))[i]!;

describe('meter cards', () => {
  test.each([
    [{ cpu: 84.6 }, { value: '85%', hint: 'High', tone: 'warn' }],
    [{ cpu: 59.4 }, { value: '59%', hint: 'Quiet', tone: 'info' }],
    [{ cpu: 60 }, { value: '60%', hint: 'Active', tone: 'info' }],
    [{ cpu: 12, cpuTemp: 54.45 }, { hint: 'Quiet · 54°C' }],
    [{ cpu: 12, cpuTemp: Number.NaN }, { hint: 'Quiet' }],
    [{ cpu: Number.NaN }, { value: '--', hint: 'Unavailable', tone: 'info' }],
  ])('CPU %j', (s, want) => expect(card(s, 0)).toMatchObject(want));

  test.each([
    [{ battery: 20 }, { value: '20%', hint: 'Low', tone: 'warn' }],
    [{ battery: 21 }, { hint: 'Fair', tone: 'money' }],
    [{ battery: 41 }, { hint: 'Good', tone: 'money' }],
    [{ battery: null }, { value: '--', hint: 'Desktop', tone: 'money' }],
  ])('battery %j', (s, want) => expect(card(s, 2)).toMatchObject(want));

  test('memory and disk read their free share; the default reading', () => {
    expect(meterCards(DEFAULT_STATS).map((c) => [c.value, c.hint])).toEqual([
      ['0%', 'Quiet'], ['0%', '100% free'], ['--', 'Desktop'], ['--', 'Unavailable'],
    ]);
    expect(card({ ram: 85, disk: 90 }, 1)).toMatchObject({ hint: '15% free', tone: 'warn' });
    expect(card({ disk: 90 }, 3)).toMatchObject({ hint: '10% free', tone: 'warn' });
  });

  test.each([
    [{ disk: 90 }, true], [{ disk: 89 }, false], [{ battery: 15 }, true], [{ ram: 85 }, true], [{ cpu: 84.4 }, false],
  ])('attention for %j is %s', (s, want) => expect(needsAttention(stats(s))).toBe(want));
});

test('history takes only changed, present percents', () => {
  let h = seedHistory(12);
  for (let i = 0; i < 60; i++) h = pushHistory(h, 12);
  expect(h).toEqual(seedHistory(12));
  h = pushHistory(pushHistory(h, null), 30);
  expect(h).toHaveLength(14);
  expect(h.slice(-2)).toEqual([12, 30]);
  expect(seedHistory(null)).toEqual(Array(14).fill(0));
});
