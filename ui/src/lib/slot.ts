import { rateShort } from './format';

export const SLOT_ROTATE_MS = 4200;

export type SlotId = 'update' | 'speed' | 'weather' | 'note' | 'usage' | 'battery' | 'device';

export interface SlotItem {
  id: SlotId;
  text: string;
}

export interface SlotInput {
  updateVersion: string | null;
  downBps: number;
  upBps: number;
  weather: { temperature: number; condition: string } | null;
  pinnedText: string | null;
  usageText: string | null;
  battery: number | null;
  deviceText: string | null;
  idle: boolean;
  live: { pinned: boolean; usage: boolean; battery: boolean; device: boolean };
}

/** The idle slot's items, in their fixed order; "speed" is always present. */
export function slotItems(i: SlotInput): SlotItem[] {
  const items: SlotItem[] = [];
  if (i.updateVersion) items.push({ id: 'update', text: `Update ${i.updateVersion}` });
  items.push({ id: 'speed', text: `↓${rateShort(i.downBps)} ↑${rateShort(i.upBps)}` });
  if (i.weather && Number.isFinite(i.weather.temperature)) {
    const cond = i.weather.condition ? ` ${i.weather.condition}` : '';
    items.push({ id: 'weather', text: `${Math.round(i.weather.temperature)}°${cond}` });
  }
  if (i.live.pinned && i.pinnedText) items.push({ id: 'note', text: `◉ ${i.pinnedText}` });
  if (i.live.usage && i.usageText != null) items.push({ id: 'usage', text: `Today ${i.usageText}` });
  if (i.idle && i.live.battery && i.battery != null && i.battery <= 20) {
    items.push({ id: 'battery', text: `${Math.round(i.battery)}% Battery` });
  }
  if (i.idle && i.live.device && i.deviceText) items.push({ id: 'device', text: `${i.deviceText} Connected` });
  return items;
}

const PIN_CUT = 42;

/** First line of the pinned note, else of a pinned scratchpad, cut to 42 characters. */
export function pinnedText(note: string | null, scratchpadPinned: string | null, scratchpad: string | null): string | null {
  const firstLine = (t: string): string => (t.trim().split('\n')[0] ?? '').slice(0, PIN_CUT);
  const n = note?.trim();
  if (n) return firstLine(n);
  if (scratchpadPinned === '1' && scratchpad?.trim()) return firstLine(scratchpad);
  return null;
}
