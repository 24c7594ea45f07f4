// The calendar entries every view reads, with the timing rules of an entry,
// the "Up next" rule and the reminder a minute before a meeting.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeSafe, subscribe } from '../bridge/bridge';
import { dayKey, timeLabel } from '../lib/format';
import { every } from '../lib/pollClock';
import type { NoticeInput } from './notices';
import type { CalendarHolder, NextEvent } from './types';

export interface CalendarEntry {
  id: string;
  title: string;
  day: string;
  minutes: number;
  start: number | null;
  end: number | null;
  allDay: boolean;
  color: string;
  location: string | null;
  joinUrl: string | null;
  joinLabel: string | null;
  sourceName: string | null;
  readOnly: boolean;
}

export const CALENDAR_CHANGED = 'quorvel:calendar-changed';
export const RELOAD_MS = 60_000;
const HALF_HOUR_MS = 30 * 60_000;

/** Local midnight of a day key ("YYYY-MM-DD"), or null when it does not parse. */
export function dayStart(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

export function entryStart(e: CalendarEntry, now: number = Date.now()): number {
  if (typeof e.start === 'number') return e.start;
  const d = dayStart(e.day) ?? dayStart(dayKey(new Date(now)))!;
  const minutes = Math.trunc(e.minutes) || 0;
  d.setHours(Math.floor(minutes / 60), minutes % 60, 0, 0);
  return d.getTime();
}

export function entryEnd(e: CalendarEntry, now: number = Date.now()): number {
  return typeof e.end === 'number' ? e.end : entryStart(e, now) + HALF_HOUR_MS;
}

/** "All day", a single time for an instant, or a range that drops a repeated AM/PM. */
export function timeRangeLabel(e: CalendarEntry, now: number = Date.now()): string {
  if (e.allDay) return 'All day';
  const start = entryStart(e, now);
  const end = entryEnd(e, now);
  if (end - start < 60_000) return timeLabel(start);
  const a = timeLabel(start);
  const b = timeLabel(end);
  const same = a.slice(-2) === b.slice(-2);
  return `${same ? a.slice(0, -3) : a} – ${b}`;
}

export function toNextEvent(e: CalendarEntry, now: number): NextEvent {
  const start = entryStart(e, now);
  return {
    title: e.title,
    start,
    inMinutes: Math.ceil((start - now) / 60_000),
    live: start <= now,
    join: e.joinUrl ? { url: e.joinUrl, label: e.joinLabel } : null,
    event: e,
  };
}

/** Today's first meeting that has not ended yet; all-day entries never count. */
export function upNext(list: CalendarEntry[], now: number): NextEvent | null {
  // Asked every second: an empty day costs no local-time arithmetic.
  if (list.length === 0) return null;
  const today = dayKey(new Date(now));
  let best: CalendarEntry | null = null;
  let bestStart = Infinity;
  for (const e of list) {
    if (e.allDay || e.day !== today || entryEnd(e, now) <= now) continue;
    const s = entryStart(e, now);
    if (s < bestStart) {
      best = e;
      bestStart = s;
    }
  }
  return best ? toNextEvent(best, now) : null;
}

/** "H:MM" or "HH:MM" within a day, as minutes; null for anything else. */
export function parseTime(text: string): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

/** The notice a minute before a meeting with a join link, once per meeting. */
export function meetingReminder(next: NextEvent | null, posted: Set<string>): NoticeInput | null {
  if (!next || next.live || next.inMinutes > 1 || !next.join) return null;
  const key = `${next.event?.id ?? next.title}:${next.start}`;
  if (posted.has(key)) return null;
  posted.add(key);
  const label = next.join.label;
  return { id: `meeting-${key}`, app: label ? `${label} meeting` : 'Meeting', body: `${next.title} starts in 1 min` };
}

export function normaliseEntries(raw: unknown, today: string): CalendarEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null)
    .map((e) => ({ ...(e as unknown as CalendarEntry), day: typeof e.day === 'string' && e.day !== '' ? e.day : today }));
}

const sameNext = (a: NextEvent | null, b: NextEvent | null): boolean =>
  a === b || (a != null && b != null && a.event === b.event && a.inMinutes === b.inMinutes && a.live === b.live && a.start === b.start);

/** Loads at start, every minute, on the host's update event and on the page's subscription event. */
export function useCalendar(): CalendarHolder {
  const [entries, setEntries] = useState<CalendarEntry[]>([]);
  const [next, setNext] = useState<NextEvent | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    const raw = await invokeSafe('calendar_list');
    if (!alive.current) return;
    const fresh = normaliseEntries(raw, dayKey(new Date()));
    // An unchanged list keeps its identity, so nothing that shows it renders again.
    setEntries((prev) => (JSON.stringify(prev) === JSON.stringify(fresh) ? prev : fresh));
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    const t = setInterval(() => void load(), RELOAD_MS);
    const stop = subscribe('calendar-updated', () => void load());
    const onChanged = (): void => void load();
    window.addEventListener(CALENDAR_CHANGED, onChanged);
    return () => {
      alive.current = false;
      clearInterval(t);
      stop();
      window.removeEventListener(CALENDAR_CHANGED, onChanged);
    };
  }, [load]);

  useEffect(() => {
    const recompute = (): void => {
      const n = upNext(entries, Date.now());
      setNext((prev) => (sameNext(prev, n) ? prev : n));
    };
    recompute();
    return every(1000, recompute);
  }, [entries]);

  const add = useCallback(
    async (title: string, minutes: number, day?: string) => {
      const t = title.trim();
      if (t) await invokeSafe('calendar_add', { title: t, minutes, day: day || dayKey(new Date()) });
      await load();
    },
    [load],
  );
  const remove = useCallback(
    async (id: string) => {
      await invokeSafe('calendar_remove', { id });
      await load();
    },
    [load],
  );
  return useMemo(() => ({ entries, next, add, remove }), [entries, next, add, remove]);
}

/** Posts the reminder of the next meeting while the live activity is on. */
export function useMeetingReminder(next: NextEvent | null, push: (input: NoticeInput) => void): void {
  const posted = useRef(new Set<string>());
  useEffect(() => {
    const notice = meetingReminder(next, posted.current);
    if (notice) push(notice);
  }, [next, push]);
}
