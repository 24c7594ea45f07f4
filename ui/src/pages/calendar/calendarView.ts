// Pure pieces of the calendar page: the month grid and the agenda's order.
import { entryEnd, entryStart, type CalendarEntry } from '../../holders/calendar';
import type { NextEvent } from '../../holders/types';
import { dayKey } from '../../lib/format';

export const WEEKDAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export interface DayCell {
  key: string;
  date: Date;
  outside: boolean;
  dots: string[];
}

export function byDay(entries: CalendarEntry[]): Map<string, CalendarEntry[]> {
  const map = new Map<string, CalendarEntry[]>();
  for (const e of entries) {
    const list = map.get(e.day);
    if (list) list.push(e);
    else map.set(e.day, [e]);
  }
  return map;
}

/** Six weeks from the Sunday on or before the first of the month. */
export function monthCells(month: Date, days: Map<string, CalendarEntry[]>): DayCell[] {
  const first = new Date(month.getFullYear(), month.getMonth(), 1);
  const start = new Date(first.getFullYear(), first.getMonth(), 1 - first.getDay());
  return Array.from({ length: 42 }, (_, i) => {
    const date = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
    const key = dayKey(date);
    return {
      key,
      date,
      outside: date.getMonth() !== first.getMonth(),
      dots: (days.get(key) ?? []).slice(0, 3).map((e) => e.color),
    };
  });
}

export function cellName(cell: DayCell): string {
  const n = String(cell.date.getDate());
  return cell.dots.length > 0 ? `${n}, ${cell.dots.length} events` : n;
}

/** All-day first, then by start; equal starts keep the list's order. */
export function sortDay(entries: CalendarEntry[], now: number): CalendarEntry[] {
  return entries
    .map((e, i) => ({ e, i, s: entryStart(e, now) }))
    .sort((a, b) => Number(b.e.allDay) - Number(a.e.allDay) || a.s - b.s || a.i - b.i)
    .map(({ e }) => e);
}

export function countLine(n: number): string {
  if (n === 0) return 'No events';
  return n === 1 ? '1 event' : `${n} events`;
}

/** What follows a row's time: " · Now" when live, " · in N min" when it starts within 10 minutes. */
export function rowSuffix(e: CalendarEntry, next: NextEvent | null): string {
  if (!next || next.event?.id !== e.id) return '';
  if (next.live) return ' · Now';
  return next.inMinutes <= 10 ? ` · in ${Math.max(1, next.inMinutes)} min` : '';
}

/** A row whose meeting is on, or starts within 10 minutes, shows its Join button hot. */
export function isHot(e: CalendarEntry, now: number): boolean {
  const start = entryStart(e, now);
  return start - now <= 10 * 60_000 && entryEnd(e, now) > now;
}
