// The small state holders that the collapsed notch, the panel and the deck
// read. Each feature's own module fills its holder; until then the empty
// default below stands, so every view shows its empty state.
import type { NowPlaying, SensorStatus, SystemStats } from '../bridge/commands';
import { EMPTY_WEATHER, type WeatherState } from './weather';
import type { NoticeInput } from './notices';
import type { CalendarEntry } from './calendar';

export interface NoticeItem {
  id: string;
  app: string;
  body: string;
  at: number;
  motion?: string | null;
  color?: string | null;
  source: 'local' | 'windows';
  read: boolean;
}

export interface NoticesHolder {
  list: NoticeItem[];
  unread: number;
  toast: NoticeItem | null;
  markAllRead(): void;
  /** Adds a notice raised by the interface itself (source "local"). */
  pushLocal(app: string, body: string): void;
  /** Adds a local notice with its own id, time, motion or colour. */
  push(input: NoticeInput): void;
  dismiss(id: string): void;
  clearAll(): void;
}

export interface NextEvent {
  title: string;
  /** Start, Unix ms. */
  start: number;
  inMinutes: number;
  live: boolean;
  join: { url: string; label: string | null } | null;
  /** The calendar entry it was built from. */
  event?: CalendarEntry;
}

export interface CalendarHolder {
  next: NextEvent | null;
  entries: CalendarEntry[];
  /** Each runs its command, then reloads the list before it completes. */
  add(title: string, minutes: number, day?: string): Promise<void>;
  remove(id: string): Promise<void>;
}

export interface WeatherNow {
  temperature: number;
  condition: string;
  location: string | null;
  /** The weather's own icon code; views map it to a glyph. */
  code: number | null;
}

export interface WeatherHolder {
  current: WeatherNow | null;
  /** The whole reading, for the weather page. */
  state: WeatherState;
}

export interface TimerHolder {
  focusRunning: boolean;
  focusRemaining: number;
  focusTotal: number;
  stopwatchRunning: boolean;
  stopwatchMs: number;
  toggleFocus(): void;
  resetFocus(): void;
  presetFocus(minutes: number): void;
}

export interface NotesHolder {
  /** Note texts, newest first. */
  list: string[];
  add(text: string): void;
  remove(text: string): void;
  pin(text: string): void;
}

export interface MediaHolder {
  nowPlaying: NowPlaying | null;
}

export interface SystemHolder {
  stats: SystemStats;
  sensors: SensorStatus;
}

export interface ShelfHolder {
  count: number;
  dropping: boolean;
  setDropping(on: boolean): void;
  add(items: string[] | File[]): void;
  /** The shelf's entries, newest first. */
  files: TrayFile[];
  remove(id: string): void;
  clear(): void;
  /** The in-memory browser file of an entry added outside the shell. */
  fileFor(id: string): File | undefined;
}

/** One file-shelf entry; `path` is absent for browser files. */
export interface TrayFile {
  id: string;
  name: string;
  kind: 'image' | 'file';
  path?: string;
}

export interface QuickHolder {
  speakerMuted: boolean;
  micMuted: boolean;
  toggleSpeaker(): void;
  toggleMic(): void;
}

/** One clipboard history entry as the host records it. */
export interface ClipboardEntry {
  id: number;
  text: string;
  kind: string;
  at?: number | null;
}

export interface ClipboardHolder {
  items: ClipboardEntry[];
  copy(text: string): void;
}

export interface Holders {
  notices: NoticesHolder;
  calendar: CalendarHolder;
  weather: WeatherHolder;
  timer: TimerHolder;
  notes: NotesHolder;
  media: MediaHolder;
  system: SystemHolder;
  shelf: ShelfHolder;
  quick: QuickHolder;
  clipboard: ClipboardHolder;
  /** Increases whenever the pinned note changes, so views read it again. */
  pinCounter: number;
  /** A connected-device line; nothing publishes one yet. */
  deviceText: string | null;
}

export const DEFAULT_STATS: SystemStats = {
  cpu: 0, cpuTemp: null, ram: 0, battery: null, disk: null, downBps: 0, upBps: 0,
};

const noop = (): void => {};

export const EMPTY_HOLDERS: Holders = {
  notices: { list: [], unread: 0, toast: null, markAllRead: noop, pushLocal: noop, push: noop, dismiss: noop, clearAll: noop },
  calendar: { next: null, entries: [], add: () => Promise.resolve(), remove: () => Promise.resolve() },
  weather: { current: null, state: EMPTY_WEATHER },
  timer: {
    focusRunning: false, focusRemaining: 25 * 60, focusTotal: 25 * 60,
    stopwatchRunning: false, stopwatchMs: 0, toggleFocus: noop, resetFocus: noop, presetFocus: noop,
  },
  notes: { list: [], add: noop, remove: noop, pin: noop },
  media: { nowPlaying: null },
  system: { stats: DEFAULT_STATS, sensors: { mic: false, camera: false } },
  shelf: {
    count: 0, dropping: false, setDropping: noop, add: noop,
    files: [], remove: noop, clear: noop, fileFor: () => undefined,
  },
  quick: { speakerMuted: false, micMuted: false, toggleSpeaker: noop, toggleMic: noop },
  clipboard: { items: [], copy: noop },
  pinCounter: 0,
  deviceText: null,
};

/** "now" when live; "in N min" under an hour; else "in Hh" or "in Hh Mm". */
export function relativeLabel(e: { live: boolean; inMinutes: number }): string {
  if (e.live) return 'now';
  if (e.inMinutes < 60) return `in ${Math.max(1, e.inMinutes)} min`;
  const h = Math.floor(e.inMinutes / 60);
  const m = e.inMinutes % 60;
  return `in ${h}h${m !== 0 ? ` ${m}m` : ''}`;
}
