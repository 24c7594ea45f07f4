// Derived figures of the token-usage report.
import { compactCount, dayKey } from '../../lib/format';
import type { ProviderUsage, TokenUsageReport, UsageMeter } from '../../holders/tokens';

export const DEFAULT_REPORT: TokenUsageReport = {
  providers: [
    ['cursor', 'Cursor'], ['claude', 'Claude Code'], ['codex', 'Codex'], ['gemini', 'Gemini CLI'],
  ].map(([id, name]) => ({
    id: id!, name: name!, present: true, plan: null, meters: [], tokensUsed: 0, inputTokens: 0,
    outputTokens: 0, requests: 0, models: [], days: [], metric: 'tokens',
  })),
};

const SHORT: Record<string, string> = { cursor: 'Cursor', claude: 'Claude', codex: 'Codex', gemini: 'Gemini' };
export const shortName = (p: ProviderUsage): string => SHORT[p.id] ?? p.name;

export function countsRequests(p: ProviderUsage): boolean {
  return p.metric === 'requests' || (p.tokensUsed === 0 && p.inputTokens + p.outputTokens === 0 && p.requests > 0);
}

export interface WeekRow {
  key: string;
  day: string;
  weekday: string;
  full: string;
  tokens: number;
  today: boolean;
}

/** The seven local days ending today, oldest first, with a provider's tokens per day. */
export function weekRows(days: { day: string; tokens: number }[][], now: Date): WeekRow[] {
  const rows: WeekRow[] = [];
  for (let back = 6; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    const key = dayKey(d);
    const tokens = days.reduce((sum, list) => sum + (list.find((e) => e.day === key)?.tokens ?? 0), 0);
    rows.push({
      key,
      day: String(d.getDate()),
      weekday: d.toLocaleDateString(undefined, { weekday: 'narrow' }),
      full: d.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' }),
      tokens,
      today: back === 0,
    });
  }
  return rows;
}

export type Kind = 'tokens' | 'requests';

export interface Total {
  value: number;
  kind: Kind;
  fromWeek: boolean;
}

export function providerTotal(p: ProviderUsage, now: Date): Total {
  const week = weekRows([p.days], now).reduce((s, r) => s + r.tokens, 0);
  const req = countsRequests(p);
  if (week > 0) return { value: week, kind: req ? 'requests' : 'tokens', fromWeek: true };
  return req ? { value: p.requests, kind: 'requests', fromWeek: false } : { value: p.tokensUsed, kind: 'tokens', fromWeek: false };
}

export function hasData(p: ProviderUsage): boolean {
  return (
    p.present &&
    (p.tokensUsed > 0 || p.requests > 0 || p.inputTokens + p.outputTokens > 0 ||
      p.meters.some((m) => (m.usedPercent ?? 0) > 0 || m.used > 0))
  );
}

const clamp = (v: number): number => Math.min(100, Math.max(0, v));

export function meterPercent(m: UsageMeter): number | null {
  if (m.usedPercent != null) return clamp(m.usedPercent);
  if (m.limit != null && m.limit > 0) return clamp((m.used / m.limit) * 100);
  return null;
}

export function meterText(m: UsageMeter): string {
  if (m.unit === 'percent') {
    const left = m.remaining ?? (m.usedPercent != null ? 100 - m.usedPercent : null);
    return left == null ? `${Math.round(m.used)}% used` : `${Math.round(left)}% left`;
  }
  if (m.unit === 'usd') return m.remaining == null ? `$${m.used.toFixed(0)}` : `$${m.remaining.toFixed(0)} left`;
  return m.remaining == null ? compactCount(m.used) : `${compactCount(m.remaining)} left`;
}

function meterScore(m: UsageMeter): number {
  const up = m.usedPercent ?? 0;
  if (m.unit === 'percent' && up > 0) return 200 + up;
  if (m.unit === 'requests' && (m.limit ?? 0) > 0) return 120 + up;
  if (m.unit === 'usd' && up > 0) return 80 + up;
  if ((m.limit ?? 0) > 0) return 10;
  return 0;
}

export function mainMeter(meters: UsageMeter[]): UsageMeter | null {
  let best: UsageMeter | null = null;
  let bestScore = -1;
  for (const m of meters) {
    const s = meterScore(m);
    if (s > bestScore) {
      best = m;
      bestScore = s;
    }
  }
  return best;
}

export function usedPercent(p: ProviderUsage): number | null {
  const m = mainMeter(p.meters);
  return m?.usedPercent != null ? Math.round(m.usedPercent) : null;
}

export function leftPercent(p: ProviderUsage): number | null {
  const u = usedPercent(p);
  return u == null ? null : clamp(100 - u);
}

export const modelMix = (p: ProviderUsage): { name: string; value: number }[] =>
  p.models.filter((m) => m.tokens > 0).map((m) => ({ name: m.name, value: m.tokens }));

export interface Slice {
  index: number;
  value: number;
  start: number;
  length: number;
}

export interface Overview {
  totals: Total[];
  slices: Slice[];
  sum: number;
  label: string;
  week: WeekRow[];
}

export function overview(providers: ProviderUsage[], now: Date): Overview {
  let totals = providers.map((p) => providerTotal(p, now));
  // Tokens and requests are never summed together: with any token total, requests count 0.
  if (totals.some((t) => t.kind === 'tokens' && t.value > 0)) {
    totals = totals.map((t) => (t.kind === 'requests' ? { ...t, value: 0, kind: 'tokens' } : t));
  }
  const withShare = totals.map((t, index) => ({ t, index })).filter((x) => x.t.value > 0);
  const sum = withShare.reduce((s, x) => s + x.t.value, 0);
  const gap = withShare.length > 1 ? 1.4 : 0;
  let start = 0;
  const slices = withShare.map(({ t, index }) => {
    const share = (t.value / sum) * 100;
    const slice = { index, value: t.value, start, length: Math.max(0.6, share - gap) };
    start += share;
    return slice;
  });
  const first = totals.find((t) => t.value > 0);
  const label = `${first?.kind === 'requests' ? 'requests' : 'tokens'}${withShare.some((x) => x.t.fromWeek) ? ' this week' : ''}`;
  const chart = withShare.length > 0 ? withShare.map((x) => providers[x.index]!) : providers;
  return { totals, slices, sum, label, week: weekRows(chart.map((p) => p.days), now) };
}

/** The status line under a provider's tile. */
export function tileLine(p: ProviderUsage): string {
  if (!p.present) return 'Not installed';
  if (!hasData(p)) return 'No data yet';
  const left = leftPercent(p);
  if (p.plan && left != null) return `${p.plan} · ${left}% left`;
  if (left != null) return `${left}% left`;
  if (p.plan) return p.plan;
  return countsRequests(p) ? 'requests' : 'tokens used';
}

/** Points of a line chart in its 300 x 80 box. */
export function linePoints(values: number[]): { x: number; y: number }[] {
  const n = values.length;
  const m = Math.max(1, ...values);
  return values.map((v, i) => ({ x: n === 1 ? 150 : 14 + (i / (n - 1)) * 272, y: 10 + (1 - v / m) * 60 }));
}

export function barHeights(values: number[]): number[] {
  const m = Math.max(1, ...values);
  return values.map((v) => (v > 0 ? Math.max(8, (v / m) * 100) : 0));
}

export interface BarItem {
  name: string;
  value: number;
}

export function barList(items: BarItem[], asShares: boolean): { name: string; width: number; text: string }[] {
  const shown = items.filter((i) => i.value > 0).slice(0, 6);
  const sum = shown.reduce((s, i) => s + i.value, 0);
  const top = Math.max(0, ...shown.map((i) => i.value));
  return shown.map((i) =>
    asShares
      ? { name: i.name, width: (i.value / sum) * 100, text: `${Math.round((i.value / sum) * 100)}%` }
      : { name: i.name, width: (i.value / top) * 100, text: compactCount(i.value) },
  );
}
