// Units of the converter, conversion and the number format.

export interface Unit {
  id: string;
  label: string;
  toBase(x: number): number;
  fromBase(x: number): number;
}

export interface Category {
  id: string;
  label: string;
  units: Unit[];
}

export interface Rate {
  code: string;
  perUsd: number;
}

export interface RatesReport {
  ok: boolean;
  rates: Rate[];
  date: string;
}

const factor = (id: string, label: string, f: number): Unit => ({ id, label, toBase: (x) => x * f, fromBase: (x) => x / f });

export const FIXED_CATEGORIES: Category[] = [
  {
    id: 'length',
    label: 'Length',
    units: [
      factor('mm', 'Millimeters', 0.001), factor('cm', 'Centimeters', 0.01), factor('m', 'Meters', 1),
      factor('km', 'Kilometers', 1000), factor('in', 'Inches', 0.0254), factor('ft', 'Feet', 0.3048),
      factor('mi', 'Miles', 1609.344),
    ],
  },
  {
    id: 'mass',
    label: 'Mass',
    units: [factor('g', 'Grams', 1), factor('kg', 'Kilograms', 1000), factor('oz', 'Ounces', 28.349523125), factor('lb', 'Pounds', 453.59237)],
  },
  {
    id: 'temp',
    label: 'Temperature',
    units: [
      factor('c', 'Celsius', 1),
      { id: 'f', label: 'Fahrenheit', toBase: (x) => ((x - 32) * 5) / 9, fromBase: (x) => (x * 9) / 5 + 32 },
      { id: 'k', label: 'Kelvin', toBase: (x) => x - 273.15, fromBase: (x) => x + 273.15 },
    ],
  },
  {
    id: 'data',
    label: 'Data',
    units: [
      factor('b', 'Bytes', 1), factor('kb', 'Kilobytes', 1024), factor('mb', 'Megabytes', 1024 ** 2),
      factor('gb', 'Gigabytes', 1024 ** 3), factor('tb', 'Terabytes', 1024 ** 4),
    ],
  },
  {
    id: 'speed',
    label: 'Speed',
    units: [factor('ms', 'm/s', 1), factor('kmh', 'km/h', 1 / 3.6), factor('mph', 'mph', 0.44704)],
  },
];

const CURRENCY_NAMES: Record<string, string> = {
  USD: 'US dollar', EUR: 'Euro', GBP: 'British pound', INR: 'Indian rupee', JPY: 'Japanese yen',
  CAD: 'Canadian dollar', AUD: 'Australian dollar', CHF: 'Swiss franc', CNY: 'Chinese yuan',
  SGD: 'Singapore dollar', HKD: 'Hong Kong dollar', NZD: 'New Zealand dollar', KRW: 'South Korean won',
  THB: 'Thai baht', MXN: 'Mexican peso', ZAR: 'South African rand', SEK: 'Swedish krona', TRY: 'Turkish lira',
  BRL: 'Brazilian real', PHP: 'Philippine peso', MYR: 'Malaysian ringgit', IDR: 'Indonesian rupiah',
};

export const isGood = (r: RatesReport | null | undefined): r is RatesReport =>
  !!r && r.ok === true && Array.isArray(r.rates) && r.rates.length > 0;

/** The Money category: one unit per rate plus USD, by code; no units without a good table. */
export function moneyCategory(table: RatesReport | null): Category {
  if (!isGood(table)) return { id: 'money', label: 'Money', units: [] };
  const rates = [...table.rates.filter((r) => r.code !== 'USD'), { code: 'USD', perUsd: 1 }];
  rates.sort((a, b) => a.code.localeCompare(b.code));
  const units = rates.map(({ code, perUsd }) => ({
    id: code,
    label: CURRENCY_NAMES[code] ? `${code} · ${CURRENCY_NAMES[code]}` : code,
    toBase: (x: number) => x / perUsd,
    fromBase: (x: number) => x * perUsd,
  }));
  return { id: 'money', label: 'Money', units };
}

/** The amount as a number, or null when it is blank or not a finite number. */
export function parseAmount(text: string): number | null {
  if (!text.trim()) return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export function convert(amount: number, from: Unit, to: Unit): number {
  return to.fromBase(from.toBase(amount));
}

export function formatNumber(v: number, locale?: string): string {
  if (!Number.isFinite(v)) return '--';
  const r = Number(v.toPrecision(6));
  const abs = Math.abs(r);
  const decimals = abs >= 10_000 || (abs < 0.01 && abs !== 0) ? 4 : 2;
  return r.toLocaleString(locale, { maximumFractionDigits: decimals });
}

/** The units a category starts with: Money from USD to INR; the others from their third unit to their first. */
export function defaultPair(c: Category): [string, string] | null {
  if (c.units.length === 0) return null;
  if (c.id === 'money') {
    const to = c.units.find((u) => u.id === 'INR') ?? c.units[0]!;
    return ['USD', to.id];
  }
  const from = c.units[Math.min(2, c.units.length - 1)]!;
  return [from.id, c.units[0]!.id];
}

/** The table's date as a local date ("12 Dec 2026"), or empty when unreadable. */
export function rateDate(date: string, locale?: string): string {
  const d = new Date(`${date}T00:00:00`);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
