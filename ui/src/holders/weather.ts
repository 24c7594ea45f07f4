// The one weather reading of the interface: asked of the host, turned into
// a condition label and an icon kind, refreshed on a fixed schedule.
import { useEffect, useState } from 'react';
import { invokeSafe } from '../bridge/bridge';

export type WeatherKind = 'clear' | 'partly' | 'cloud' | 'fog' | 'rain' | 'snow' | 'storm' | 'unknown';

export interface HourRow {
  label: string;
  temperature: number | null;
  kind: WeatherKind;
}

export interface DayRow {
  day: string;
  min: number | null;
  max: number | null;
  kind: WeatherKind;
}

export interface WeatherState {
  temperature: number | null;
  condition: string | null;
  kind: WeatherKind;
  location: string | null;
  humidity: number | null;
  wind: number | null;
  feelsLike: number | null;
  precipitation: number | null;
  hourly: HourRow[];
  daily: DayRow[];
  updatedAt: number | null;
  available: boolean;
  error: string | null;
  /** The answer's own code, kept for views that pick their own glyph. */
  code: number | null;
}

export const EMPTY_WEATHER: WeatherState = {
  temperature: null, condition: null, kind: 'unknown', location: null, humidity: null, wind: null,
  feelsLike: null, precipitation: null, hourly: [], daily: [], updatedAt: null, available: false, error: null, code: null,
};

export const WEATHER_UNAVAILABLE = 'Weather unavailable';
export const REFRESH_MS = 1_200_000;
export const RETRY_MS = 60_000;

// WMO interpretation codes as the forecast service answers them: [last code, condition, kind].
const CONDITIONS: [number, string, WeatherKind][] = [
  [0, 'Clear', 'clear'],
  [2, 'Partly Cloudy', 'partly'],
  [3, 'Overcast', 'cloud'],
  [48, 'Fog', 'fog'],
  [57, 'Drizzle', 'rain'],
  [65, 'Rain', 'rain'],
  [67, 'Freezing Rain', 'rain'],
  [77, 'Snow', 'snow'],
  [82, 'Showers', 'rain'],
  [86, 'Snow Showers', 'snow'],
  [99, 'Thunderstorm', 'storm'],
];

export function conditionOf(code: unknown): { condition: string; kind: WeatherKind } {
  if (typeof code === 'number' && Number.isInteger(code) && code >= 0) {
    for (const [last, condition, kind] of CONDITIONS) if (code <= last) return { condition, kind };
  }
  return { condition: 'Unknown', kind: 'unknown' };
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const rounded = (v: unknown): number | null => {
  const n = num(v);
  return n == null ? null : Math.round(n);
};
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const rows = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null) : [];

/** Turns the host's weather report into the interface's state. */
export function toWeatherState(report: unknown, now: number): WeatherState {
  const r = typeof report === 'object' && report !== null ? (report as Record<string, unknown>) : null;
  if (!r || r.available !== true || num(r.temperature) == null) {
    return { ...EMPTY_WEATHER, error: text(r?.error) || WEATHER_UNAVAILABLE };
  }
  const { condition, kind } = conditionOf(r.code);
  return {
    temperature: rounded(r.temperature),
    condition,
    kind,
    location: text(r.location),
    humidity: rounded(r.humidity),
    wind: rounded(r.wind),
    feelsLike: rounded(r.feelsLike),
    precipitation: num(r.precipitation),
    hourly: rows(r.hourly).slice(0, 12).map((h) => ({
      label: String(h.label ?? ''), temperature: rounded(h.temperature), kind: conditionOf(h.code).kind,
    })),
    daily: rows(r.daily).slice(0, 7).map((d) => ({
      day: String(d.day ?? ''), min: rounded(d.min), max: rounded(d.max), kind: conditionOf(d.code).kind,
    })),
    updatedAt: now,
    available: true,
    error: null,
    code: num(r.code),
  };
}

/** Fetches at start, then again 20 minutes after a reading or 1 minute after a failure. */
export function useWeather(): WeatherState {
  const [state, setState] = useState<WeatherState>(EMPTY_WEATHER);
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const fetchOnce = (): void => {
      void invokeSafe('fetch_weather', { lat: null, lon: null, city: null }).then((report) => {
        if (!alive) return;
        const next = toWeatherState(report, Date.now());
        // A failure like the last one changes nothing on screen: the notch renders nothing again.
        setState((prev) => (!next.available && !prev.available && prev.error === next.error ? prev : next));
        timer = setTimeout(fetchOnce, next.available ? REFRESH_MS : RETRY_MS);
      });
    };
    fetchOnce();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, []);
  return state;
}
