import { describe, expect, test } from 'vitest';
import type { CalendarEntry } from '../../holders/calendar';
import { upNext } from '../../holders/calendar';
import { byDay, cellName, countLine, monthCells, rowSuffix, sortDay } from './calendarView';

const entry = (id: string, over: Partial<CalendarEntry> = {}): CalendarEntry => ({
  id, title: id, day: '2026-02-10', minutes: 600, start: null, end: null, allDay: false, color: 'blue',
  location: null, joinUrl: null, joinLabel: null, sourceName: null, readOnly: false, ...over,
});

describe('month grid', () => {
  test('February 2026 starts on its first Sunday and ends with 14 days of March', () => {
    const cells = monthCells(new Date(2026, 1, 1), new Map());
    expect(cells).toHaveLength(42);
    expect(cells[0]!.key).toBe('2026-02-01');
    expect(cells[0]!.outside).toBe(false);
    expect(cells.slice(28).every((c) => c.outside && c.key.startsWith('2026-03'))).toBe(true);
    expect(cells.at(-1)!.key).toBe('2026-03-14');
  });

  test('a month starting mid-week opens with the previous month\'s days', () => {
    const cells = monthCells(new Date(2026, 2, 1), new Map());
    expect(cells[0]!.key).toBe('2026-03-01');
    const april = monthCells(new Date(2026, 3, 1), new Map());
    expect(april[0]).toMatchObject({ key: '2026-03-29', outside: true });
  });

  test('a day with five entries shows three dots and is named for them', () => {
    const days = byDay(['a', 'b', 'c', 'd', 'e'].map((id) => entry(id, { color: id === 'a' ? 'orange' : 'blue' })));
    const cell = monthCells(new Date(2026, 1, 1), days).find((c) => c.key === '2026-02-10')!;
    expect(cell.dots).toEqual(['orange', 'blue', 'blue']);
    expect(cellName(cell)).toBe('10, 3 events');
    expect(cellName(monthCells(new Date(2026, 1, 1), days)[0]!)).toBe('1');
  });
});

describe('agenda', () => {
  test('all-day entries first, then by start, equal starts in list order', () => {
    const list = [entry('late', { minutes: 900 }), entry('b', { minutes: 540 }), entry('a', { minutes: 540 }), entry('all', { allDay: true })];
    expect(sortDay(list, 0).map((e) => e.id)).toEqual(['all', 'b', 'a', 'late']);
  });

  test.each([[0, 'No events'], [1, '1 event'], [4, '4 events']])('%s entries: %s', (n, line) => {
    expect(countLine(n)).toBe(line);
  });

  test('the next row says "Now" when live and "in N min" within ten minutes', () => {
    const now = new Date(2026, 1, 10, 9, 55).getTime();
    const e = entry('x');
    expect(rowSuffix(e, upNext([e], now))).toBe(' · in 5 min');
    expect(rowSuffix(e, upNext([e], now - 10 * 60_000))).toBe('');
    expect(rowSuffix(e, upNext([e], now + 6 * 60_000))).toBe(' · Now');
    expect(rowSuffix(entry('other'), upNext([e], now))).toBe('');
  });
});
