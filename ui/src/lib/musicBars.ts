// Audio-driven bars of the music view: a peak-following level that decays,
// modulated per bar by a phase so the bars keep moving.

export const BAR_TICK_MS = 90;
export const PEAK_FRESH_MS = 1500;
export const FALLBACK_LEVEL = 0.55;

export interface BarState {
  level: number;
  phase: number;
}

export function barTick(state: BarState, peak: number | null, peakAt: number | null, now: number): BarState {
  const p = peak != null && peakAt != null && now - peakAt < PEAK_FRESH_MS ? peak : FALLBACK_LEVEL;
  const c = Math.min(1, Math.max(0, p));
  return { level: c > state.level ? c : state.level * 0.82, phase: state.phase + 1 };
}

/** Heights in percent of the bar group, four bars. */
export function barHeights({ level, phase }: BarState): number[] {
  return [0, 1, 2, 3].map((i) => {
    const m = 0.55 + 0.45 * Math.sin(phase * 0.9 + i * 1.9);
    return Math.round(Math.min(100, Math.max(22, 22 + level * 86 * m)));
  });
}
