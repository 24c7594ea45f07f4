// Readings of the fixed world clocks.
import { dayKey } from '../../lib/format';

export const WORLD_CLOCKS = [
  { city: 'London', zone: 'Europe/London' },
  { city: 'New York', zone: 'America/New_York' },
  { city: 'Tokyo', zone: 'Asia/Tokyo' },
] as const;

export interface WorldReading {
  time: string;
  offset: string;
  relation: 'Today' | 'Tomorrow' | 'Yesterday';
}

function zoneDayKey(d: Date, zone: string): string {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(d);
  const get = (t: string): string => parts.find((p) => p.type === t)?.value ?? '';
  return `${get('year')}-${get('month')}-${get('day')}`;
}

export function worldReading(d: Date, zone: string): WorldReading {
  const time = new Intl.DateTimeFormat(undefined, { timeZone: zone, hour: 'numeric', minute: '2-digit' }).format(d);
  const name =
    new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'shortOffset' })
      .formatToParts(d)
      .find((p) => p.type === 'timeZoneName')?.value ?? '';
  const there = zoneDayKey(d, zone);
  const here = dayKey(d);
  const relation = there > here ? 'Tomorrow' : there < here ? 'Yesterday' : 'Today';
  // Some ICU builds spell a zero offset "GMT+0"; it reads "UTC" like the others' "GMT".
  const offset = name.replace(/^GMT[+-]0(:00)?$/, 'GMT').replace('GMT', 'UTC');
  return { time, offset, relation };
}

export function localClock(d: Date, h24: boolean): string {
  if (h24) return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  return new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' }).format(d);
}
