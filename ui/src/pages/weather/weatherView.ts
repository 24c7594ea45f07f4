// Pure pieces of the weather page: the icon's colour, the updated line and
// the week's range bars.
import type { DayRow, WeatherKind } from '../../holders/weather';

export function iconTone(kind: WeatherKind | string, night: boolean): 'is-sun' | 'is-cloud' | 'is-rain' {
  if (kind === 'rain' || kind === 'storm' || kind === 'snow') return 'is-rain';
  if (kind === 'clear' || kind === 'partly') return night ? 'is-cloud' : 'is-sun';
  return 'is-cloud';
}

export function updatedLine(updatedAt: number | null, now: number): string {
  const s = Math.max(0, Math.round((now - (updatedAt ?? now)) / 1000));
  if (s < 45) return 'Updated just now';
  const m = Math.round(s / 60);
  if (m < 60) return `Updated ${m} min ago`;
  return `Updated ${Math.round(m / 60)}h ago`;
}

export interface WeekBar {
  /** Both in percent of the bar's width. */
  left: number;
  width: number;
}

/** Places each day's min..max on one scale shared by the whole week. */
export function weekBars(days: DayRow[]): WeekBar[] {
  const lo = Math.min(...days.map((d) => d.min ?? 99));
  const hi = Math.max(...days.map((d) => d.max ?? -99));
  const span = Math.max(1, hi - lo);
  return days.map((d) => {
    const min = d.min ?? lo;
    const max = d.max ?? lo;
    return { left: ((min - lo) / span) * 100, width: Math.max(0.08, (max - min) / span) * 100 };
  });
}

export function highLow(days: DayRow[]): string {
  const today = days[0];
  if (!today) return '--';
  return `${today.max ?? '--'}° / ${today.min ?? '--'}°`;
}
