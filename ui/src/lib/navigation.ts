// Page identifiers, the tray, and moving between pages.

export const PRIMARY_TABS = ['home', 'media', 'notifications', 'widgets', 'more'] as const;
export const WIDGETS = ['weather', 'calendar', 'clock', 'notes', 'system'] as const;
export const MORE_TOOLS = [
  'clipboard', 'files', 'links', 'emoji', 'camera', 'scratchpad', 'units',
  'shortcuts', 'devices', 'usage', 'tokens', 'system-more', 'settings',
] as const;
export const SETTINGS_PAGES = [
  'appearance', 'behavior', 'navigation', 'display', 'calendars', 'startup',
  'live', 'message', 'modules', 'privacy-settings', 'about',
] as const;

export type PrimaryTab = (typeof PRIMARY_TABS)[number];
export type WidgetId = (typeof WIDGETS)[number];
export type MoreTool = (typeof MORE_TOOLS)[number];
export type SettingsPage = (typeof SETTINGS_PAGES)[number];
export type PageId = PrimaryTab | WidgetId | MoreTool | SettingsPage;

const ALIASES: Record<string, string> = { timer: 'clock', battery: 'system' };

export const TRAY_ORDER = [
  'home', 'media', 'notifications', 'weather', 'calendar', 'clock', 'notes', 'system',
  'clipboard', 'files', 'links', 'emoji', 'camera', 'scratchpad', 'units', 'shortcuts',
  'devices', 'usage', 'tokens', 'settings',
] as const;
export type ToolId = (typeof TRAY_ORDER)[number];

export const TOOL_LABELS: Record<ToolId, string> = {
  home: 'Home',
  media: 'Media',
  notifications: 'Notifications',
  weather: 'Weather',
  calendar: 'Calendar',
  clock: 'Clock',
  notes: 'Notes',
  system: 'System',
  clipboard: 'Clipboard',
  files: 'File Tray',
  links: 'Links',
  emoji: 'Emoji',
  camera: 'Camera',
  scratchpad: 'Scratchpad',
  units: 'Units',
  shortcuts: 'Shortcuts',
  devices: 'Devices',
  usage: 'Usage',
  tokens: 'Tokens',
  settings: 'Settings',
};

export const SETTINGS_TITLES: Record<SettingsPage, string> = {
  appearance: 'Appearance',
  behavior: 'Behavior',
  navigation: 'Navigation',
  display: 'Display',
  calendars: 'Calendars',
  startup: 'Startup',
  live: 'Live activities',
  message: 'Message',
  modules: 'Modules',
  'privacy-settings': 'Privacy',
  about: 'About',
};

const has = <T extends string>(list: readonly T[], id: string): id is T => (list as readonly string[]).includes(id);
export const isWidget = (id: string): id is WidgetId => has(WIDGETS, id);
export const isMoreTool = (id: string): id is MoreTool => has(MORE_TOOLS, id);
export const isSettingsPage = (id: string): id is SettingsPage => has(SETTINGS_PAGES, id);
export const isToolId = (id: string): id is ToolId => has(TRAY_ORDER, id);

export interface NavState {
  tab: PrimaryTab;
  widget: WidgetId;
  more: MoreTool | null;
  settings: SettingsPage | null;
}

export const INITIAL_NAV: NavState = { tab: 'home', widget: 'weather', more: null, settings: null };

export function go(state: NavState, rawId: string): NavState {
  const id = ALIASES[rawId] ?? rawId;
  if (isWidget(id)) return { ...state, tab: 'widgets', widget: id, more: null, settings: null };
  if (isSettingsPage(id)) return { ...state, tab: 'more', more: 'settings', settings: id };
  if (isMoreTool(id)) return { ...state, tab: 'more', more: id, settings: null };
  if (id === 'more') return { ...state, tab: 'more', more: null, settings: null };
  const tab: PrimaryTab = has(PRIMARY_TABS, id) ? id : 'home';
  return { ...state, tab, more: null, settings: null };
}

export function currentPage(s: NavState): PageId {
  if (s.more) return s.more === 'settings' && s.settings ? s.settings : s.more;
  if (s.settings) return s.settings;
  if (s.tab === 'widgets') return s.widget;
  return s.tab;
}

/** The tray button that stands for a page. */
export function trayIdOf(page: string): ToolId {
  if (isSettingsPage(page)) return 'settings';
  if (page === 'system-more') return 'system';
  if (isWidget(page) || isToolId(page)) return page as ToolId;
  return 'home';
}

const TITLE_BAR_TOOLS = new Set(['clock', 'emoji', 'camera', 'devices', 'settings']);

export function trayList(moduleOrder: string[], hidden: string[], look: string): ToolId[] {
  const hiddenSet = new Set(hidden);
  const rank = (id: ToolId, trayPos: number): number => {
    const i = moduleOrder.indexOf(id);
    return i >= 0 ? i : 1000 + trayPos;
  };
  const list = TRAY_ORDER.map((id, pos) => ({ id, key: rank(id, pos) }))
    .filter(({ id }) => !hiddenSet.has(id) && (look === 'deck' || !TITLE_BAR_TOOLS.has(id)))
    .sort((a, b) => a.key - b.key)
    .map(({ id }) => id);
  return list.length > 0 ? list : ['home'];
}

export const STEP_GAP_MS = 280;

/** Accepts a step unless the previous accepted one was less than 280 ms ago. */
export class StepGate {
  private last = Number.NEGATIVE_INFINITY;
  accept(now: number): boolean {
    if (now - this.last < STEP_GAP_MS) return false;
    this.last = now;
    return true;
  }
}

export function step(state: NavState, d: 1 | -1, tray: ToolId[]): NavState {
  if (state.tab === 'widgets' && !state.more && !state.settings) {
    const i = WIDGETS.indexOf(state.widget);
    const next = WIDGETS[(i + d + WIDGETS.length) % WIDGETS.length]!;
    return { ...state, widget: next };
  }
  const list: readonly ToolId[] = tray.length > 0 ? tray : TRAY_ORDER;
  const at = list.indexOf(trayIdOf(state.more ?? state.settings ?? state.tab));
  const from = at < 0 ? 0 : at;
  return go(state, list[(from + d + list.length) % list.length]!);
}

export function pageTitle(s: NavState): string {
  if (s.more) {
    if (s.more === 'system-more') return 'System';
    return TOOL_LABELS[s.more as ToolId] ?? 'Quorvel';
  }
  if (s.settings) return 'Settings';
  if (s.tab === 'widgets') return TOOL_LABELS[s.widget];
  if (s.tab === 'more') return 'More tools';
  if (s.tab === 'home' || s.tab === 'media' || s.tab === 'notifications') return TOOL_LABELS[s.tab];
  return 'Quorvel';
}

/** Tray position for a digit key: 1..9, and 0 for the tenth. */
export function digitTarget(key: string, tray: ToolId[]): ToolId | null {
  if (!/^[0-9]$/.test(key)) return null;
  const pos = key === '0' ? 10 : Number(key);
  return tray[pos - 1] ?? null;
}
