import { readKey, writeKey } from './storage';

export const SETTINGS_KEY = 'quorvel.settings';

export type Look = 'classic' | 'halo' | 'deck';
export type PositionMode = 'smart' | 'top' | 'taskbar' | 'left' | 'right';
export type IslandSize = 'small' | 'medium' | 'large';
export type WidthOption = 'compact' | 'standard' | 'wide';

export interface LiveActivities {
  timer: boolean;
  notification: boolean;
  media: boolean;
  pinned: boolean;
  battery: boolean;
  device: boolean;
  usage: boolean;
  meeting: boolean;
  osd: boolean;
}

export interface NotchSettings {
  launchAtStartup: boolean;
  hideInFullscreen: boolean;
  moveAutomatically: boolean;
  snapWhenDragged: boolean;
  lockPosition: boolean;
  positionMode: PositionMode;
  islandSize: IslandSize;
  layout: WidthOption;
  nav: 'icons' | 'labels';
  animation: string;
  background: string;
  corners: string;
  theme: string;
  palette: string;
  look: Look;
  transparent: boolean;
  colorful: boolean;
  glassOpacity: number;
  live: LiveActivities;
  moduleOrder: string[];
  moduleHidden: string[];
  favorites: string[];
}

export const DEFAULT_LIVE: LiveActivities = {
  timer: true,
  notification: true,
  media: true,
  pinned: true,
  battery: true,
  device: true,
  usage: false,
  meeting: true,
  osd: false,
};

export const LIVE_LABELS: Record<keyof LiveActivities, string> = {
  timer: 'Timer running',
  notification: 'New notification',
  media: 'Media change',
  pinned: 'Pinned note',
  battery: 'Low battery',
  device: 'Device connect',
  usage: 'Usage',
  meeting: 'Upcoming meeting',
  osd: 'Volume & brightness keys',
};

export function defaultSettings(): NotchSettings {
  return {
    launchAtStartup: false,
    hideInFullscreen: false,
    moveAutomatically: true,
    snapWhenDragged: true,
    lockPosition: false,
    positionMode: 'smart',
    islandSize: 'large',
    layout: 'wide',
    nav: 'icons',
    animation: 'smooth',
    background: 'glass',
    corners: 'round',
    theme: 'dark',
    palette: 'minimal',
    look: 'classic',
    transparent: false,
    colorful: false,
    glassOpacity: 0.5,
    live: { ...DEFAULT_LIVE },
    moduleOrder: [],
    moduleHidden: [],
    favorites: ['home', 'media', 'weather', 'clock', 'tokens', 'system'],
  };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Rounds to the nearest 0.05 without binary drift (0.6 stays exactly 0.6). */
function glassStep(x: number): number {
  return Math.round(x * 20) / 20;
}

export function normaliseOpacity(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0.5;
  return Math.min(0.9, Math.max(0.4, glassStep(value)));
}

/** Merges a stored record over the defaults, repairing the keys the page relies on. */
export function mergeSettings(stored: unknown): NotchSettings {
  const d = defaultSettings();
  if (!isObject(stored)) return d;
  const s = stored;
  const merged = { ...d, ...s } as NotchSettings & Record<string, unknown>;
  merged.live = { ...DEFAULT_LIVE, ...(isObject(s.live) ? (s.live as Partial<LiveActivities>) : {}) };
  merged.palette = 'minimal';
  merged.look = s.look === 'halo' || s.look === 'deck' ? s.look : 'classic';
  merged.lockPosition = s.lockPosition === true;
  merged.transparent = typeof s.transparent === 'boolean' ? s.transparent : false;
  merged.colorful = s.colorful === true;
  merged.glassOpacity = normaliseOpacity(s.glassOpacity);
  merged.moduleOrder = nonEmptyList(s.moduleOrder) ?? d.moduleOrder;
  merged.favorites = nonEmptyList(s.favorites) ?? d.favorites;
  merged.moduleHidden = Array.isArray(s.moduleHidden) ? (s.moduleHidden as string[]) : [];
  return merged;
}

function nonEmptyList(v: unknown): string[] | null {
  return Array.isArray(v) && v.length > 0 ? (v as string[]) : null;
}

/** Reads the stored record; stores the defaults on first start. */
export function loadSettings(): NotchSettings {
  const raw = readKey(SETTINGS_KEY);
  if (raw == null) {
    const d = defaultSettings();
    saveSettings(d);
    return d;
  }
  try {
    return mergeSettings(JSON.parse(raw));
  } catch {
    return defaultSettings();
  }
}

export function saveSettings(s: NotchSettings): void {
  writeKey(SETTINGS_KEY, JSON.stringify(s));
}

/** Display attributes on the root element, read by the stylesheet. */
export function applyRootAttributes(s: NotchSettings, root: HTMLElement = document.documentElement): void {
  root.dataset.size = s.islandSize;
  root.dataset.layout = s.layout;
  root.dataset.nav = s.nav;
  root.dataset.anim = 'smooth';
  root.dataset.bg = 'solid';
  root.dataset.corners = 'round';
  root.dataset.palette = 'minimal';
  root.dataset.colorful = s.colorful && s.look === 'classic' ? 'on' : 'off';
  root.dataset.look = s.look;
  root.style.setProperty('--glass-alpha', s.transparent ? String(s.glassOpacity) : '1');
  root.removeAttribute('data-theme');
}
