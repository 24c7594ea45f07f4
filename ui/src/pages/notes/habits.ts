// The week of habit dots at the foot of the clock.
import { readJson, writeKey } from '../../lib/storage';

export const HABITS_KEY = 'quorvel.habits';

export interface Habits {
  on: boolean;
  dots: boolean[];
}

export function loadHabits(raw: unknown): Habits {
  const empty = { on: false, dots: Array<boolean>(7).fill(false) };
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return empty;
  const r = raw as { on?: unknown; dots?: unknown };
  const stored = Array.isArray(r.dots) ? r.dots.slice(0, 7).map(Boolean) : [];
  return { on: Boolean(r.on), dots: [...stored, ...Array<boolean>(7 - stored.length).fill(false)] };
}

export const readHabits = (): Habits => loadHabits(readJson<unknown>(HABITS_KEY, null));
export const writeHabits = (h: Habits): void => writeKey(HABITS_KEY, JSON.stringify(h));
