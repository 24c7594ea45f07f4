// Small live inputs of the notch: the clock, the indicator, audio peaks, the
// system readings, today's screen time and the update offer.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { inShell, invokeSafe, subscribe, type OsdPayload, type SensorStatus, type SystemStats, type UpdateInfo } from '../bridge/bridge';
import { DEFAULT_STATS } from '../holders/types';
import { rateShort } from '../lib/format';
import { OSD_SHOW_MS } from '../lib/kind';
import { every } from '../lib/pollClock';
import { PREVIEW_OFFER, UPDATE_CHECK_MS } from '../lib/update';

const floorTo = (t: number, step: number): number => t - (t % step);

/**
 * The time, read every `periodMs` but changed only when it crosses a multiple of
 * `granularityMs`: a view that shows minutes re-renders once a minute.
 */
export function useNow(periodMs = 1000, granularityMs = periodMs): number {
  const [now, setNow] = useState(() => floorTo(Date.now(), granularityMs));
  useEffect(() => {
    const read = (): void => setNow(floorTo(Date.now(), granularityMs));
    read();
    return every(periodMs, read);
  }, [periodMs, granularityMs]);
  return now;
}

export interface OsdState {
  payload: OsdPayload | null;
  at: number | null;
}

export function useOsd(enabled: boolean): OsdState {
  const [state, setState] = useState<OsdState>({ payload: null, at: null });
  useEffect(() => {
    void invokeSafe('set_osd', { enabled });
    if (!enabled) {
      setState({ payload: null, at: null });
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribe('osd', (payload) => {
      clearTimeout(timer);
      setState({ payload, at: Date.now() });
      timer = setTimeout(() => setState({ payload: null, at: null }), OSD_SHOW_MS);
    });
    return () => {
      clearTimeout(timer);
      unsubscribe();
    };
  }, [enabled]);
  return state;
}

export interface PeakRef {
  value: number | null;
  at: number | null;
}

/** Last audio peak and its arrival, kept in a ref: bars read it on their own tick. */
export function useAudioPeak(): React.MutableRefObject<PeakRef> {
  const ref = useRef<PeakRef>({ value: null, at: null });
  useEffect(
    () =>
      subscribe('audio-peak', (p) => {
        ref.current = { value: typeof p === 'number' ? p : null, at: Date.now() };
      }),
    [],
  );
  return ref;
}

/**
 * Runs `run` at once and every `periodMs` (null: not at all) and hands each non-null answer to
 * `onValue`, except an answer equal (as JSON) to the one handed before: an unchanged reading
 * re-renders nothing.
 */
export function usePoll<T>(run: () => Promise<T | null>, periodMs: number | null, onValue: (v: T) => void): void {
  const cb = useRef(onValue);
  cb.current = onValue;
  const runner = useRef(run);
  runner.current = run;
  useEffect(() => {
    if (periodMs == null) return;
    let mounted = true;
    let last: string | null = null;
    const tick = (): void => {
      void runner.current().then((v) => {
        if (!mounted || v == null) return;
        const text = JSON.stringify(v);
        if (text === last) return;
        last = text;
        cb.current(v);
      });
    };
    tick();
    const stop = every(periodMs, tick);
    return () => {
      mounted = false;
      stop();
    };
  }, [periodMs]);
}

/** What the collapsed notch shows of a reading: the rates' text and the rounded battery. */
export const collapsedStatsKey = (s: SystemStats): string =>
  `${rateShort(s.downBps)}|${rateShort(s.upBps)}|${s.battery == null ? '' : Math.round(s.battery)}`;

/**
 * The system readings, polled every second. While `full` is false (the panel is closed) a new
 * reading is taken only when what the collapsed notch shows of it changed; the latest reading
 * is taken at once when `full` turns true.
 */
export function useSystemReadings(full = true): { stats: SystemStats; sensors: SensorStatus } {
  const [stats, setStats] = useState<SystemStats>(DEFAULT_STATS);
  const [sensors, setSensors] = useState<SensorStatus>({ mic: false, camera: false });
  const latest = useRef(DEFAULT_STATS);
  const fullRef = useRef(full);
  fullRef.current = full;
  const take = useCallback((next: SystemStats) => {
    const before = latest.current;
    latest.current = next;
    if (fullRef.current || collapsedStatsKey(next) !== collapsedStatsKey(before)) setStats(next);
  }, []);
  useEffect(() => {
    if (full) setStats(latest.current);
  }, [full]);
  // A missing answer shows the default reading until the next one.
  usePoll(async () => (await invokeSafe('system_stats')) ?? DEFAULT_STATS, 1000, take);
  usePoll(() => invokeSafe('sensor_status'), inShell ? 1500 : null, setSensors);
  return useMemo(() => ({ stats, sensors }), [stats, sensors]);
}

export function useUsageToday(enabled: boolean): number | null {
  const [seconds, setSeconds] = useState<number | null>(null);
  usePoll(async () => (await invokeSafe('usage_today')) ?? 0, enabled ? 30_000 : null, setSeconds);
  useEffect(() => {
    if (!enabled) setSeconds(null);
  }, [enabled]);
  return seconds;
}

export function useUpdateInfo(): UpdateInfo | null {
  const [info, setInfo] = useState<UpdateInfo | null>(() =>
    !inShell && new URLSearchParams(window.location.search).get('update') === 'preview' ? PREVIEW_OFFER : null,
  );
  useEffect(() => {
    let mounted = true;
    const check = (): void => {
      void invokeSafe('check_update').then((reply) => {
        if (mounted && reply) setInfo(reply);
      });
    };
    check();
    const t = setInterval(check, UPDATE_CHECK_MS);
    window.addEventListener('online', check);
    return () => {
      mounted = false;
      clearInterval(t);
      window.removeEventListener('online', check);
    };
  }, []);
  return info;
}
