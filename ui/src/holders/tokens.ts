// The token-usage holder: one per page, polling from the interface's start so
// the figures are ready when the Tokens tool opens.
import { useEffect, useState } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { every } from '../lib/pollClock';

export interface UsageMeter {
  label: string;
  used: number;
  limit: number | null;
  remaining: number | null;
  usedPercent: number | null;
  unit: string;
}

export interface ProviderUsage {
  id: string;
  name: string;
  present: boolean;
  plan: string | null;
  meters: UsageMeter[];
  tokensUsed: number;
  inputTokens: number;
  outputTokens: number;
  requests: number;
  models: { name: string; tokens: number }[];
  days: { day: string; tokens: number }[];
  metric: string;
}

export interface TokenUsageReport {
  providers: ProviderUsage[];
}

export const TOKEN_POLL_MS = 15_000;
export const NO_PROVIDERS: TokenUsageReport = { providers: [] };

type Listener = (report: TokenUsageReport) => void;

export interface TokenHolder {
  latest(): TokenUsageReport | null;
  load(): Promise<void>;
  subscribe(listener: Listener): () => void;
}

export function createTokenHolder(fetch: () => Promise<unknown> = () => invokeSafe('token_usage')): TokenHolder {
  let latest: TokenUsageReport | null = null;
  let latestText = '';
  let inFlight: Promise<void> | null = null;
  let polling = false;
  const listeners = new Set<Listener>();
  const load = (): Promise<void> => {
    inFlight ??= fetch()
      .then((reply) => {
        const r = reply as TokenUsageReport | null;
        const next = r && Array.isArray(r.providers) ? r : NO_PROVIDERS;
        // The same report again (the host's cache between its refreshes) re-renders nothing.
        const text = JSON.stringify(next);
        if (latest && text === latestText) return;
        latest = next;
        latestText = text;
        listeners.forEach((l) => l(latest!));
      })
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  };
  return {
    latest: () => latest,
    load,
    subscribe(listener) {
      listeners.add(listener);
      if (latest) listener(latest);
      if (!polling) {
        polling = true;
        void load();
        every(TOKEN_POLL_MS, () => void load());
      }
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const tokenHolder = createTokenHolder();

/** The latest report, or null until the first answer. */
export function useTokenReport(holder: TokenHolder = tokenHolder): TokenUsageReport | null {
  const [report, setReport] = useState<TokenUsageReport | null>(holder.latest);
  useEffect(() => holder.subscribe(setReport), [holder]);
  return report;
}
