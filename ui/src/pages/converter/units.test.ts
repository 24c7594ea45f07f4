import { describe, expect, test } from 'vitest';
import { convert, defaultPair, FIXED_CATEGORIES, formatNumber, moneyCategory, parseAmount, rateDate } from './units';

const unit = (cat: string, id: string) => FIXED_CATEGORIES.find((c) => c.id === cat)!.units.find((u) => u.id === id)!;

test.each([
  ['length', 100, 'm', 'mm', 100_000],
  ['temp', 100, 'c', 'f', 212],
  ['temp', 1000, 'c', 'f', 1832],
  ['temp', 0, 'k', 'c', -273.15],
  ['data', 1, 'kb', 'b', 1024],
  ['data', 1, 'tb', 'gb', 1024],
  ['mass', 1, 'lb', 'oz', 16],
  ['speed', 36, 'kmh', 'ms', 10],
])('%s: %d %s = %d %s', (cat, amount, from, to, expected) => {
  expect(convert(amount, unit(cat, from), unit(cat, to))).toBeCloseTo(expected, 9);
});

test.each([
  ['100', 100],
  [' 1e3 ', 1000],
  ['', null],
  ['   ', null],
  ['abc', null],
  ['Infinity', null],
  ['0x10', 16],
])('amount %j reads %j', (text, n) => {
  expect(parseAmount(text)).toBe(n);
});

test.each([
  [100_000, '100,000'],
  [123_456.789, '123,457'],
  [0.004, '0.004'],
  [0.0123456, '0.01'],
  [1234.5678, '1,234.57'],
  [12_345.678_9, '12,345.7'],
  [0, '0'],
  [Number.NaN, '--'],
  [-1.005, '-1.01'],
])('%d shows as %s', (v, text) => {
  expect(formatNumber(v, 'en-US')).toBe(text);
});

test('each fixed category starts from its third unit to its first', () => {
  expect(FIXED_CATEGORIES.map((c) => defaultPair(c))).toEqual([['m', 'mm'], ['oz', 'g'], ['k', 'c'], ['mb', 'b'], ['mph', 'ms']]);
});

describe('money', () => {
  test('units by code with names, USD at 1 replacing any USD rate', () => {
    const c = moneyCategory({ ok: true, date: '', rates: [{ code: 'INR', perUsd: 83 }, { code: 'USD', perUsd: 2 }, { code: 'EUR', perUsd: 0.9 }, { code: 'XYZ', perUsd: 3 }] });
    expect(c.units.map((u) => u.label)).toEqual(['EUR · Euro', 'INR · Indian rupee', 'USD · US dollar', 'XYZ']);
    expect(defaultPair(c)).toEqual(['USD', 'INR']);
    const [eur, inr] = c.units;
    expect(convert(9, eur!, inr!)).toBeCloseTo(830, 9);
  });

  test('without a good table there are no units and no pair', () => {
    expect(moneyCategory({ ok: true, rates: [], date: '' }).units).toEqual([]);
    expect(defaultPair(moneyCategory(null))).toBeNull();
  });

  test('the pair falls back to the first unit without INR', () => {
    expect(defaultPair(moneyCategory({ ok: true, rates: [{ code: 'EUR', perUsd: 0.9 }], date: '' }))).toEqual(['USD', 'EUR']);
  });

  test.each([
    ['2026-12-12', '12 Dec 2026'],
    ['nonsense', ''],
  ])('date %s reads %j', (date, text) => {
    expect(rateDate(date, 'en-GB')).toBe(text);
  });
});
