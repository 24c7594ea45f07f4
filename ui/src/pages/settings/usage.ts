// Usage-tracking preferences as the host reports them, and the file an export is offered as.

export interface UsagePrefs {
  enabled: boolean;
  paused: boolean;
  idleMinutes: number;
  retentionDays: number;
}

export const DEFAULT_USAGE_PREFS: UsagePrefs = { enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 };

export function readPrefs(report: unknown): UsagePrefs | null {
  const prefs = (report as { prefs?: unknown } | null)?.prefs;
  if (typeof prefs !== 'object' || prefs === null) return null;
  const p = prefs as Record<string, unknown>;
  return {
    enabled: p.enabled === true,
    paused: p.paused === true,
    idleMinutes: typeof p.idleMinutes === 'number' ? p.idleMinutes : DEFAULT_USAGE_PREFS.idleMinutes,
    retentionDays: typeof p.retentionDays === 'number' ? p.retentionDays : DEFAULT_USAGE_PREFS.retentionDays,
  };
}

export interface ExportFile {
  name: string;
  type: string;
  text: string;
}

/** The file an export text is offered as; nothing for an empty answer. */
export function exportFile(kind: 'csv' | 'json', text: unknown): ExportFile | null {
  if (typeof text !== 'string' || text === '') return null;
  return { name: `quorvel-usage.${kind}`, type: kind === 'csv' ? 'text/csv' : 'application/json', text };
}
