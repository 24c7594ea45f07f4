// The root view's holders for the time, notes and token tools.
import { useEffect, useMemo } from 'react';
import { useFocusTimer } from './focusTimer';
import { useNotes } from './notes';
import { useStopwatch } from './stopwatch';
import { tokenHolder } from './tokens';
import type { NotesHolder, TimerHolder } from './types';

export function useTimerHolder(notify: (app: string, body: string) => void): TimerHolder {
  const focus = useFocusTimer(notify);
  const sw = useStopwatch();
  return useMemo(
    () => ({
      focusRunning: focus.running,
      focusRemaining: focus.remaining,
      focusTotal: focus.total,
      stopwatchRunning: sw.running,
      stopwatchMs: sw.elapsed,
      toggleFocus: focus.toggle,
      resetFocus: focus.reset,
      presetFocus: focus.preset,
    }),
    [focus.running, focus.remaining, focus.total, sw, focus.toggle, focus.reset, focus.preset],
  );
}

export function useNotesHolder(): { notes: NotesHolder; pinCounter: number } {
  const { list, pinCounter, add, remove, pin } = useNotes();
  const notes = useMemo(() => ({ list, add, remove, pin }), [list, add, remove, pin]);
  return { notes, pinCounter };
}

/** Starts the token poll with the interface, so figures are ready on open. */
export function useTokenPolling(): void {
  useEffect(() => tokenHolder.subscribe(() => {}), []);
}
