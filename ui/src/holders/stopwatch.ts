// The stopwatch: one per page, shared by the clock page and the collapsed
// view, so it keeps counting while the page is closed.
import { useSyncExternalStore } from 'react';

export interface StopwatchSnapshot {
  elapsed: number;
  running: boolean;
}

export interface Stopwatch {
  toggle(): void;
  reset(): void;
  snapshot(): StopwatchSnapshot;
  subscribe(listener: () => void): () => void;
}

export function createStopwatch(now: () => number = Date.now, tickMs = 100): Stopwatch {
  let snap: StopwatchSnapshot = { elapsed: 0, running: false };
  let startMark = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  const listeners = new Set<() => void>();
  const emit = (): void => listeners.forEach((l) => l());
  const stopTimer = (): void => {
    if (timer) clearInterval(timer);
    timer = null;
  };
  return {
    toggle() {
      if (snap.running) {
        snap = { elapsed: now() - startMark, running: false };
        stopTimer();
      } else {
        startMark = now() - snap.elapsed;
        snap = { ...snap, running: true };
        timer = setInterval(() => {
          snap = { elapsed: now() - startMark, running: true };
          emit();
        }, tickMs);
      }
      emit();
    },
    reset() {
      stopTimer();
      snap = { elapsed: 0, running: false };
      emit();
    },
    snapshot: () => snap,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const stopwatch = createStopwatch();

export function useStopwatch(sw: Stopwatch = stopwatch): StopwatchSnapshot {
  return useSyncExternalStore(sw.subscribe, sw.snapshot);
}
