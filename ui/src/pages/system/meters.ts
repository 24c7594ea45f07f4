// Verdicts over a system reading: percents, tones and the card hints.
import type { LoadTone, Tone } from '../../components/widgets/widgets';
import type { SystemStats } from '../../bridge/bridge';

export function percentOf(v: number | null | undefined): number | null {
  if (v == null || typeof v !== 'number' || Number.isNaN(v)) return null;
  return Math.min(100, Math.max(0, Math.round(v)));
}

const banded = (p: number | null, warn: (p: number) => boolean, mid: (p: number) => boolean): LoadTone =>
  p == null ? 'muted' : warn(p) ? 'warn' : mid(p) ? 'mid' : 'good';

export const loadTone = (p: number | null): LoadTone => banded(p, (x) => x >= 85, (x) => x >= 60);
export const batteryTone = (p: number | null): LoadTone => banded(p, (x) => x <= 20, (x) => x <= 40);
export const diskTone = (p: number | null): LoadTone => banded(p, (x) => x >= 90, (x) => x >= 75);

export const percentText = (p: number | null): string => (p == null ? '--' : `${p}%`);
const warnOr = (t: LoadTone, other: Tone): Tone => (t === 'warn' ? 'warn' : other);

export interface MeterCard {
  label: string;
  value: string;
  hint: string;
  tone: Tone;
}

export function meterCards(s: SystemStats): MeterCard[] {
  const cpu = percentOf(s.cpu);
  const ram = percentOf(s.ram);
  const bat = percentOf(s.battery);
  const disk = percentOf(s.disk);
  const temp = typeof s.cpuTemp === 'number' && Number.isFinite(s.cpuTemp) ? ` · ${Math.round(s.cpuTemp)}°C` : '';
  const cpuWord = cpu == null ? 'Unavailable' : cpu >= 85 ? 'High' : cpu >= 60 ? 'Active' : 'Quiet';
  return [
    { label: 'CPU', value: percentText(cpu), hint: cpuWord + temp, tone: warnOr(loadTone(cpu), 'info') },
    { label: 'Memory', value: percentText(ram), hint: ram == null ? 'No reading' : `${100 - ram}% free`, tone: warnOr(loadTone(ram), 'info') },
    {
      label: 'Battery',
      value: percentText(bat),
      hint: bat == null ? 'Desktop' : bat <= 20 ? 'Low' : bat <= 40 ? 'Fair' : 'Good',
      tone: warnOr(batteryTone(bat), 'money'),
    },
    { label: 'Disk', value: percentText(disk), hint: disk == null ? 'Unavailable' : `${100 - disk}% free`, tone: warnOr(diskTone(disk), 'info') },
  ];
}

export function needsAttention(s: SystemStats): boolean {
  return [loadTone(percentOf(s.cpu)), loadTone(percentOf(s.ram)), diskTone(percentOf(s.disk)), batteryTone(percentOf(s.battery))].includes('warn');
}

export const HISTORY_LEN = 14;

/** Appends a changed, present percent and drops the oldest; equal readings add nothing. */
export function pushHistory(h: number[], p: number | null): number[] {
  if (p == null || h[h.length - 1] === p) return h;
  return [...h.slice(1 - HISTORY_LEN), p];
}

export const seedHistory = (p: number | null): number[] => Array<number>(HISTORY_LEN).fill(p ?? 0);
