// Calendar subscriptions as the page shows them.

export interface SourceRow {
  id: string;
  name: string;
  host: string;
  color: string;
  enabled: boolean;
  lastSync: number | null;
  error: string | null;
  count: number;
}

export const SOURCE_COLORS: Record<string, string> = {
  blue: '#60a5fa',
  orange: '#f5a15b',
  yellow: '#f5c542',
  purple: '#b39ddb',
};

export const FORM_COLORS = ['blue', 'purple', 'orange', 'yellow'] as const;

export function syncLabel(lastSync: number | null, now: number): string {
  if (lastSync == null) return 'Not synced yet';
  const m = Math.round((now - lastSync) / 60_000);
  if (m < 1) return 'Synced just now';
  if (m < 60) return `Synced ${m} min ago`;
  return `Synced ${Math.round(m / 60)}h ago`;
}

export function sourceLine(s: SourceRow, now: number): string {
  return `${s.host} · ${syncLabel(s.lastSync, now)} · ${s.count} events`;
}

export function readSources(reply: unknown): SourceRow[] {
  return Array.isArray(reply) ? (reply as SourceRow[]) : [];
}
