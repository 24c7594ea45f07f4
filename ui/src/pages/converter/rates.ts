// Currency rates: the host's table first, the public service as a fallback,
// and a page-wide cache of the last good table for six hours.
import { invokeSafe } from '../../bridge/bridge';
import { isGood, type Rate, type RatesReport } from './units';

export const RATES_FRESH_MS = 21_600_000;
export const RATES_URL =
  'https://api.frankfurter.dev/v1/latest?from=USD&to=EUR,GBP,INR,JPY,CAD,AUD,CHF,CNY,SGD,HKD,NZD,KRW,THB,MXN,ZAR,SEK,TRY,BRL,PHP,MYR,IDR';

const FAILED: RatesReport = { ok: false, rates: [], date: '' };

let cached: { table: RatesReport; at: number } | null = null;
let inFlight: Promise<RatesReport> | null = null;

/** Forgets the cache (tests). */
export function resetRatesCache(): void {
  cached = null;
  inFlight = null;
}

/** The page's own request to the rates service. */
export async function fetchRatesDirect(fetcher: typeof fetch = fetch): Promise<RatesReport> {
  try {
    const res = await fetcher(RATES_URL);
    if (!res.ok) return FAILED;
    const body = (await res.json()) as { rates?: unknown; date?: unknown };
    const rates: Rate[] = [];
    if (body && typeof body.rates === 'object' && body.rates) {
      for (const [code, value] of Object.entries(body.rates as Record<string, unknown>)) {
        if (typeof value === 'number' && value > 0) rates.push({ code, perUsd: value });
      }
    }
    if (rates.length === 0) return FAILED;
    return { ok: true, rates, date: typeof body.date === 'string' ? body.date : '' };
  } catch {
    return FAILED;
  }
}

async function load(fetcher: typeof fetch): Promise<RatesReport> {
  const native = (await invokeSafe('exchange_rates')) as unknown as RatesReport | null;
  return isGood(native) ? native : fetchRatesDirect(fetcher);
}

export async function getRates(now = Date.now(), fetcher: typeof fetch = fetch): Promise<RatesReport> {
  if (cached && now - cached.at < RATES_FRESH_MS) return cached.table;
  inFlight ??= load(fetcher).finally(() => {
    inFlight = null;
  });
  const result = await inFlight;
  if (isGood(result)) {
    cached = { table: result, at: now };
    return result;
  }
  return cached ? cached.table : result;
}
