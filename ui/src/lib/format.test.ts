import { describe, expect, test } from 'vitest';
import {
  clockReading, compactCount, dateLabel, dayKey, greeting, hourLabel, isNight, mediaTime, minuteLabel,
  rateLong, rateShort, sessionClock, stopwatchTime, timeLabel, timerTime, usageDuration,
} from './format';

const local = (h: number, m = 0, s = 0): Date => new Date(2026, 2, 7, h, m, s);

describe('formats', () => {
  test.each([
    [minuteLabel, 0, '12:00 AM'],
    [minuteLabel, 750, '12:30 PM'],
    [minuteLabel, 1439, '11:59 PM'],
    [minuteLabel, 1440, '11:59 PM'],
    [minuteLabel, -5, '12:00 AM'],
    [minuteLabel, 61.9, '1:01 AM'],
    [mediaTime, 84, '1:24'],
    [mediaTime, 3725, '62:05'],
    [mediaTime, -1, '--:--'],
    [mediaTime, Number.NaN, '--:--'],
    [mediaTime, null, '--:--'],
    [timerTime, 1500, '25:00'],
    [timerTime, 14400, '240:00'],
    [timerTime, -3, '00:00'],
    [timerTime, 59.9, '00:59'],
    [timerTime, 6000, '100:00'],
    [stopwatchTime, 83456, '01:23.4'],
    [stopwatchTime, -20, '00:00.0'],
    [usageDuration, 3900, '1h 5m'],
    [usageDuration, 3630, '1h'],
    [usageDuration, 2700, '45m'],
    [usageDuration, 30, '30s'],
    [usageDuration, 0, '0m'],
    [usageDuration, 59.6, '1m'],
    [usageDuration, 3599, '59m'],
    [usageDuration, 3660, '1h 1m'],
    [hourLabel, 0, '12 AM'],
    [hourLabel, 11, '11 AM'],
    [hourLabel, 12, '12 PM'],
    [hourLabel, 14, '2 PM'],
    [hourLabel, 26, '2 AM'],
    [hourLabel, -1, '11 PM'],
    [rateShort, 1500, '12K'],
    [rateShort, 150_000, '1.2M'],
    [rateShort, 20_000_000, '160M'],
    [rateShort, 124, '0'],
    [rateShort, 126, '1K'],
    [rateShort, Number.POSITIVE_INFINITY, '0'],
    [rateLong, 62, '0 Kbps'],
    [rateLong, 150_000, '1.2 Mbps'],
    [rateLong, 124_999, '1000 Kbps'],
    [rateLong, 125_000, '1.0 Mbps'],
    [rateLong, 20_000_000, '160 Mbps'],
    [compactCount, 950, '950'],
    [compactCount, 1234, '1.2k'],
    [compactCount, 56_789, '57k'],
    [compactCount, 2_500_000, '2.5M'],
    [compactCount, 12_000_000, '12M'],
    [compactCount, 9999, '10.0k'],
    [compactCount, 10_000, '10k'],
    [compactCount, -2000, '-2.0k'],
    [compactCount, Number.NaN, '--'],
  ] as [(v: never) => string, unknown, string][])('%o(%o) = %s', (fn, input, expected) => {
    expect(fn(input as never)).toBe(expected);
  });

  test('local dates and clock readings', () => {
    expect(dayKey(new Date(2026, 2, 7))).toBe('2026-03-07');
    expect(dateLabel(new Date(2026, 11, 12))).toBe('Saturday, 12 December');
    expect(clockReading(local(9, 5))).toEqual({ body: '9:05', meridiem: 'AM' });
    expect(clockReading(local(0, 7, 3), true)).toEqual({ body: '12:07:03', meridiem: 'AM' });
    expect(clockReading(local(12, 0))).toEqual({ body: '12:00', meridiem: 'PM' });
    expect(timeLabel(local(13, 45).getTime())).toBe('1:45 PM');
    expect(sessionClock(local(13, 5).getTime() / 1000)).toBe('1:05');
  });

  test.each([
    [4, 'Late night', true],
    [5, 'Good morning', true],
    [6, 'Good morning', false],
    [12, 'Good afternoon', false],
    [18, 'Good evening', false],
    [19, 'Good evening', true],
  ])('at %i h: greeting %s, night %s', (h, text, night) => {
    expect(greeting(local(h))).toBe(text);
    expect(isNight(local(h))).toBe(night);
  });
});
