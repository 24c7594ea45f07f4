// Pure views over the usage tracker's report.
import { usageDuration } from '../../lib/format';

export interface UsagePrefs {
  enabled: boolean;
  paused: boolean;
  idleMinutes: number;
  retentionDays: number;
}

export interface AppRow {
  id: string;
  name: string;
  processName: string;
  category: string;
  seconds: number;
  percent: number;
}

export interface UsageReport {
  prefs: UsagePrefs;
  screenSeconds: number;
  yesterdaySeconds: number;
  deltaPercent: number;
  appCount: number;
  sessionCount: number;
  longestSeconds: number;
  apps: AppRow[];
  categories: { category: string; seconds: number; percent: number }[];
  days: { day: string; label: string; seconds: number }[];
  hours: HourRow[];
  yesterdayHours: HourRow[];
}

export interface HourRow {
  hour: number;
  seconds: number;
}

export interface AppUsageDetail {
  id: string;
  name: string;
  category: string;
  today: number;
  yesterday: number;
  week: number;
  averagePerDay: number;
  sessions: { startedAt: number; endedAt: number; seconds: number }[];
  hours: HourRow[];
}

export const EMPTY_REPORT: UsageReport = {
  prefs: { enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 },
  screenSeconds: 0, yesterdaySeconds: 0, deltaPercent: 0, appCount: 0, sessionCount: 0, longestSeconds: 0,
  apps: [], categories: [], days: [], hours: [], yesterdayHours: [],
};

export const CATEGORIES = [
  'Development', 'Communication', 'Entertainment', 'Browser', 'Productivity',
  'Design', 'Gaming', 'System', 'Utilities', 'Other',
] as const;

export type UsageRange = 'today' | 'week' | 'month';
export const RANGES: [UsageRange, string][] = [['today', 'Today'], ['week', '7 days'], ['month', '30 days']];

export type PageState = 'loading' | 'error' | 'empty' | 'detail' | 'main';

export function pageState(report: UsageReport | null, error: boolean, detailOpen: boolean): PageState {
  if (!report) return error ? 'error' : 'loading';
  if (!report.prefs.enabled || (report.screenSeconds === 0 && report.apps.length === 0)) return 'empty';
  return detailOpen ? 'detail' : 'main';
}

export function deltaOf(deltaPercent: number): { dir: 'up' | 'down'; text: string } {
  const d = Math.round(deltaPercent);
  return { dir: d >= 0 ? 'up' : 'down', text: `${Math.abs(d)}% vs yesterday` };
}

export const barWidth = (percent: number): number => Math.max(4, Math.min(100, percent));

export interface ShownRows {
  rows: AppRow[];
  /** Seconds of the rows past the sixth, when above 0. */
  other: number | null;
}

export function shownApps(apps: AppRow[], filter: string | null): ShownRows {
  const list = filter == null ? apps : apps.filter((a) => a.category === filter);
  const rest = list.slice(6).reduce((sum, a) => sum + a.seconds, 0);
  return { rows: list.slice(0, 6), other: rest > 0 ? rest : null };
}

/** What an application row is called to assistive technology: "XTerm, Other, 1m". */
export function appRowName(name: string, category: string, seconds: number): string {
  return [name, category, usageDuration(seconds)].filter(Boolean).join(', ');
}

/** The even hours of a day with their bar widths; the scale spans all 24 hours. */
export function timelineBars(hours: HourRow[]): { hour: number; width: number }[] {
  const m = Math.max(1, ...hours.map((h) => h.seconds));
  return hours.filter((h) => h.hour % 2 === 0).map((h) => ({ hour: h.hour, width: Math.max(4, (h.seconds / m) * 100) }));
}

export function trendHeights(days: { seconds: number }[]): number[] {
  const m = Math.max(1, ...days.map((d) => d.seconds));
  return days.map((d) => Math.max(8, (d.seconds / m) * 100));
}

/** The conic gradient of the category ring, or null when nothing was used. */
export function categoryGradient(categories: { seconds: number }[]): string | null {
  const used = categories.filter((c) => c.seconds > 0);
  const total = used.reduce((s, c) => s + c.seconds, 0);
  if (total === 0) return null;
  let start = 0;
  const stops = used.map((c, i) => {
    const end = start + (c.seconds / total) * 100;
    const stop = `var(--chart-${(i % 6) + 1}) ${+start.toFixed(3)}% ${+end.toFixed(3)}%`;
    start = end;
    return stop;
  });
  return `conic-gradient(${stops.join(', ')})`;
}
