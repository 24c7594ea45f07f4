// The focus timer: a whole-second countdown whose length survives restarts.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { usageDuration } from '../lib/format';
import { readKey, writeKey } from '../lib/storage';

export const TIMER_TOTAL_KEY = 'quorvel.timer.total';
export const DEFAULT_TOTAL = 1500;
export const PRESET_MINUTES = [5, 15, 25, 45] as const;

export function loadTotal(raw: string | null): number {
  if (raw == null) return DEFAULT_TOTAL;
  const n = Number(raw);
  if (raw.trim() === '' || !Number.isFinite(n) || n < 60 || n > 14_400) return DEFAULT_TOTAL;
  return Math.round(n);
}

export interface FocusState {
  total: number;
  remaining: number;
  running: boolean;
}

export type FocusAction = { type: 'toggle' } | { type: 'reset' } | { type: 'preset'; minutes: number } | { type: 'tick' };

export function presetLength(minutes: number): number {
  return Math.max(60, Math.round(minutes * 60));
}

export function focusReducer(s: FocusState, a: FocusAction): FocusState {
  switch (a.type) {
    case 'toggle': {
      const remaining = s.remaining <= 0 ? s.total : s.remaining;
      return { ...s, remaining, running: !s.running };
    }
    case 'reset':
      return { ...s, running: false, remaining: s.total };
    case 'preset': {
      const len = presetLength(a.minutes);
      return { total: len, remaining: len, running: false };
    }
    case 'tick': {
      if (!s.running) return s;
      const next = s.remaining - 1;
      return next <= 0 ? { ...s, remaining: 0, running: false } : { ...s, remaining: next };
    }
  }
}

/** Width of the timer bar in percent: shrinks from 96 to 4 over a run, full at 0. */
export function timerFill(total: number, remaining: number): number {
  if (remaining <= 0) return 100;
  const p = total === 0 ? 100 : Math.min(100, Math.max(4, ((total - remaining) / total) * 100));
  return Math.max(4, 100 - p);
}

export interface FocusAppTotal {
  appName: string;
  seconds: number;
}

export function focusNoticeBody(rows: FocusAppTotal[]): string {
  const used = rows.filter((r) => r.seconds > 0).slice(0, 3);
  if (used.length === 0) return 'Session complete — nice work';
  return used.map((r) => `${r.appName} ${usageDuration(r.seconds)}`).join(' · ');
}

export interface FocusTimer extends FocusState {
  toggle(): void;
  reset(): void;
  preset(minutes: number): void;
}

/**
 * The root view's focus timer. Every run is also a usage-tracker focus
 * session; when a run with a session ends, `notify` receives the "Focus"
 * notice body.
 */
export function useFocusTimer(notify: (app: string, body: string) => void): FocusTimer {
  const [state, dispatch] = useReducer(focusReducer, undefined, () => {
    const total = loadTotal(readKey(TIMER_TOTAL_KEY));
    return { total, remaining: total, running: false };
  });
  const notifyRef = useRef(notify);
  notifyRef.current = notify;
  const generation = useRef(0);
  const focusId = useRef(0);
  const wasRunning = useRef(state.running);

  useEffect(() => {
    if (!state.running) return;
    const t = setInterval(() => dispatch({ type: 'tick' }), 1000);
    return () => clearInterval(t);
  }, [state.running]);

  useEffect(() => {
    if (wasRunning.current === state.running) return;
    wasRunning.current = state.running;
    const gen = ++generation.current;
    if (!state.running) {
      const id = focusId.current;
      focusId.current = 0;
      if (id) {
        void invokeSafe('usage_focus_end', { id }).then((rows) => {
          notifyRef.current('Focus', focusNoticeBody(Array.isArray(rows) ? (rows as unknown as FocusAppTotal[]) : []));
        });
      }
      return;
    }
    void invokeSafe('usage_focus_begin').then((reply) => {
      const id = typeof reply === 'number' ? reply : 0;
      if (generation.current === gen) focusId.current = id;
      // Stopped again before the id came: close that session quietly.
      else if (id) void invokeSafe('usage_focus_end', { id });
    });
  }, [state.running]);

  const toggle = useCallback(() => dispatch({ type: 'toggle' }), []);
  const reset = useCallback(() => dispatch({ type: 'reset' }), []);
  const preset = useCallback((minutes: number) => {
    dispatch({ type: 'preset', minutes });
    writeKey(TIMER_TOTAL_KEY, String(presetLength(minutes)));
  }, []);
  return { ...state, toggle, reset, preset };
}
