// The free-text scratchpad kept in local storage.
import { readKey, writeKey } from '../../lib/storage';

export const SCRATCH_TEXT_KEY = 'quorvel.scratchpad.text';
export const SCRATCH_PINNED_KEY = 'quorvel.scratchpad.pinned';
export const SCRATCH_SAVED_KEY = 'quorvel.scratchpad.savedAt';

export function readSavedAt(): number | null {
  const raw = readKey(SCRATCH_SAVED_KEY);
  if (raw == null) return null;
  const n = Number(raw);
  return Number.isFinite(n) ? n : null;
}

export function saveScratch(text: string, now: number): void {
  writeKey(SCRATCH_TEXT_KEY, text);
  writeKey(SCRATCH_SAVED_KEY, String(now));
}

export function savedLabel(pinned: boolean, savedAt: number | null, now: number): string {
  if (pinned) return 'Pinned to notch';
  if (savedAt == null) return 'Not pinned – open this tab to read it';
  const s = Math.max(0, Math.round((now - savedAt) / 1000));
  if (s < 5) return 'Saved just now';
  if (s < 60) return `Saved ${s} sec ago`;
  return `Saved ${Math.round(s / 60)} min ago`;
}

export function countLabel(text: string): string {
  const t = text.trim();
  const words = t ? t.split(/\s+/).length : 0;
  return `${words}w · ${text.length}c`;
}
