import { useEffect, useState } from 'react';
import { inShell, invokeChecked } from '../../bridge/bridge';
import { EMPTY_REPORT, type UsageRange, type UsageReport } from './usageView';

export const REPORT_POLL_MS = 4000;

/**
 * Loads the report of a range at once and then every few seconds; a change
 * of range restarts both. A missing answer is the empty report; a refusal
 * (the host cannot read the usage database) keeps the held report and sets
 * the error mark.
 */
export function useUsageReport(range: UsageRange): { report: UsageReport | null; error: boolean } {
  const [state, setState] = useState<{ report: UsageReport | null; error: boolean }>({ report: null, error: false });
  useEffect(() => {
    let mounted = true;
    const load = (): void => {
      if (!inShell) {
        setState({ report: EMPTY_REPORT, error: false });
        return;
      }
      invokeChecked('usage_report', { range }).then(
        (reply) => {
          if (mounted) setState({ report: (reply as unknown as UsageReport | null) ?? EMPTY_REPORT, error: false });
        },
        () => {
          if (mounted) setState((s) => ({ ...s, error: true }));
        },
      );
    };
    load();
    const t = setInterval(load, REPORT_POLL_MS);
    return () => {
      mounted = false;
      clearInterval(t);
    };
  }, [range]);
  return state;
}
