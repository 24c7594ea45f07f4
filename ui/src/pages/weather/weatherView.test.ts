import { describe, expect, test } from 'vitest';
import { highLow, iconTone, updatedLine, weekBars } from './weatherView';

describe('weather page pieces', () => {
  test.each([
    ['clear', false, 'is-sun'], ['clear', true, 'is-cloud'], ['partly', false, 'is-sun'], ['partly', true, 'is-cloud'],
    ['rain', false, 'is-rain'], ['storm', true, 'is-rain'], ['snow', false, 'is-rain'], ['fog', false, 'is-cloud'],
    ['cloud', false, 'is-cloud'], ['unknown', false, 'is-cloud'],
  ])('%s at night=%s uses %s', (kind, night, tone) => {
    expect(iconTone(kind, night)).toBe(tone);
  });

  test.each([
    [0, 'Updated just now'], [44_499, 'Updated just now'], [45_000, 'Updated 1 min ago'],
    [1_199_000, 'Updated 20 min ago'], [3_570_000, 'Updated 1h ago'], [-5_000, 'Updated just now'],
  ])('%s ms after the reading: %s', (age, line) => {
    expect(updatedLine(1_000_000, 1_000_000 + age)).toBe(line);
  });

  test('the week shares one scale: span 16, a 5..9 day starts at 18.75 % and fills 25 %', () => {
    const bars = weekBars([
      { day: 'Mon', min: 2, max: 18, kind: 'clear' },
      { day: 'Tue', min: 5, max: 9, kind: 'clear' },
      { day: 'Wed', min: 10, max: 8, kind: 'clear' },
    ]);
    expect(bars[0]).toEqual({ left: 0, width: 100 });
    expect(bars[1]).toEqual({ left: 18.75, width: 25 });
    expect(bars[2]!.width).toBe(8);
  });

  test('a day whose min equals its max still gets an 8 % bar; missing values sit at the low end', () => {
    const bars = weekBars([
      { day: 'Mon', min: 4, max: 4, kind: 'clear' },
      { day: 'Tue', min: null, max: null, kind: 'clear' },
    ]);
    expect(bars[0]).toEqual({ left: 0, width: 8 });
    expect(bars[1]).toEqual({ left: 0, width: 8 });
  });

  test('high / low reads the first day, "--" for a missing side or no day', () => {
    expect(highLow([{ day: 'Mon', min: 3, max: 11, kind: 'clear' }])).toBe('11° / 3°');
    expect(highLow([{ day: 'Mon', min: null, max: 11, kind: 'clear' }])).toBe('11° / --°');
    expect(highLow([])).toBe('--');
  });
});
