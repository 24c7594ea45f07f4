// The Home page's six summary cards, computed from the other tools' holders.
import type { Tone } from '../../components/widgets/widgets';
import type { NowPlaying, SystemStats } from '../../bridge/bridge';
import { relativeLabel, type NextEvent } from '../../holders/types';
import { timeLabel, timerTime } from '../../lib/format';
import { diskTone, loadTone, percentOf } from '../system/meters';

export interface HomeWeather {
  temperature: number | null;
  condition: string | null;
  location: string | null;
  available: boolean;
  /** Today's forecast row. */
  today: { min: number | null; max: number | null } | null;
}

export interface CardSpec {
  label: string;
  value: string;
  delta?: { dir: 'up' | 'down'; text: string };
  hint?: string;
  tone: Tone;
}

export function weatherCard(w: HomeWeather): CardSpec {
  const known = w.temperature != null && Number.isFinite(w.temperature);
  const card: CardSpec = {
    label: w.location || 'Weather',
    value: known ? `${Math.round(w.temperature!)}°` : '--',
    hint: w.available && w.condition ? w.condition : 'Unavailable',
    tone: 'info',
  };
  if (known && w.today && w.today.min != null && w.today.max != null) {
    const mid = (w.today.min + w.today.max) / 2;
    const d = Math.round(w.temperature! - mid);
    if (Math.abs(d) >= 1) card.delta = { dir: w.temperature! >= mid ? 'up' : 'down', text: `${Math.abs(d)}° vs day` };
  }
  return card;
}

export function playingCard(np: NowPlaying | null): CardSpec {
  const playing = Boolean(np?.isPlaying && np.title);
  if (!playing) return { label: 'Now playing', value: 'Nothing playing', hint: 'Play something to see it here', tone: 'neutral' };
  const hint = np!.artist || np!.source || undefined;
  return { label: 'Now playing', value: np!.title!, hint, tone: 'nav' };
}

export function systemCard(s: SystemStats): CardSpec {
  const cpu = percentOf(s.cpu);
  const ram = percentOf(s.ram);
  const warn = loadTone(cpu) === 'warn' || diskTone(percentOf(s.disk)) === 'warn';
  return {
    label: 'System',
    value: cpu == null ? '--' : `${cpu}%`,
    hint: ram == null ? 'CPU' : `CPU · ${ram}% memory`,
    tone: warn ? 'warn' : 'info',
  };
}

export function upNextCard(next: NextEvent | null): CardSpec {
  if (!next) return { label: 'Up next', value: 'Free', hint: 'No more events today', tone: 'info' };
  return {
    label: 'Up next',
    value: next.title,
    hint: `${timeLabel(next.start)} · ${relativeLabel(next)}`,
    tone: next.live ? 'warn' : 'info',
  };
}

export function noticesCard(unread: number): CardSpec {
  return {
    label: 'Notifications',
    value: String(unread),
    hint: unread > 0 ? 'Unread' : 'All caught up',
    tone: unread > 0 ? 'warn' : 'money',
  };
}

export function focusCard(running: boolean, remaining: number): CardSpec {
  return {
    label: 'Focus',
    value: timerTime(remaining),
    hint: running ? 'Running' : 'Tap to start a session',
    tone: running ? 'warn' : 'neutral',
  };
}

/** The Join button of the Up next card, or null without a link. */
export function joinButton(next: NextEvent | null): { url: string; text: string; tooltip: string; hot: boolean } | null {
  if (!next?.join) return null;
  const label = next.join.label;
  return {
    url: next.join.url,
    text: `Join ${label ?? ''}`,
    tooltip: `Join ${label ?? 'meeting'}`,
    hot: next.live || next.inMinutes <= 10,
  };
}
