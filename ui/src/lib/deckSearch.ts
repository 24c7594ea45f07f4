import { SETTINGS_PAGES, SETTINGS_TITLES, TOOL_LABELS, type SettingsPage, type ToolId } from './navigation';

export const TOOL_KEYWORDS: Partial<Record<ToolId, string>> = {
  media: 'music spotify song player now playing',
  notifications: 'alerts inbox messages',
  calendar: 'events meetings agenda schedule',
  clock: 'timer focus pomodoro stopwatch world time',
  notes: 'todo tasks list reminders',
  weather: 'forecast temperature rain',
  clipboard: 'copy paste history',
  files: 'drop tray drag shelf',
  scratchpad: 'text draft write',
  links: 'bookmarks urls websites',
  emoji: 'smiley symbols',
  camera: 'webcam preview mirror selfie look',
  units: 'convert conversion currency',
  shortcuts: 'apps launch programs',
  system: 'cpu memory ram battery disk network task manager temperature',
  devices: 'bluetooth headphones earbuds',
  usage: 'screen time apps statistics',
  tokens: 'ai claude cursor openai cost',
  settings: 'preferences options theme appearance',
};

export type ActionId = 'focus' | 'screenshot' | 'mute-sound' | 'mute-mic';

export type SearchTarget =
  | { kind: 'tool'; id: ToolId }
  | { kind: 'setting'; id: SettingsPage }
  | { kind: 'action'; id: ActionId };

export interface SearchResult {
  target: SearchTarget;
  label: string;
  hint: 'Tool' | 'Setting' | 'Action';
  score: number;
}

export interface ActionLabels {
  focusRunning: boolean;
  speakerMuted: boolean;
  micMuted: boolean;
}

/** 0 label prefix, 1 word prefix, 2 keyword prefix, 3 substring (3+ chars), null no match. */
export function matchScore(query: string, label: string, keywords: string): number | null {
  const l = label.toLowerCase();
  if (l.startsWith(query)) return 0;
  if (l.split(/\s+/).some((w) => w.startsWith(query))) return 1;
  if (keywords.split(/\s+/).some((w) => w !== '' && w.toLowerCase().startsWith(query))) return 2;
  if (query.length >= 3 && l.includes(query)) return 3;
  return null;
}

export function deckSearch(rawQuery: string, tray: ToolId[], labels: ActionLabels): SearchResult[] {
  const q = rawQuery.trim().toLowerCase();
  if (!q) return [];
  const out: SearchResult[] = [];
  const add = (target: SearchTarget, label: string, hint: SearchResult['hint'], keywords: string, bonus: number): void => {
    const s = matchScore(q, label, keywords);
    if (s != null) out.push({ target, label, hint, score: s + bonus });
  };
  for (const id of tray) add({ kind: 'tool', id }, TOOL_LABELS[id], 'Tool', TOOL_KEYWORDS[id] ?? '', 0);
  for (const id of SETTINGS_PAGES) add({ kind: 'setting', id }, SETTINGS_TITLES[id], 'Setting', '', 0.5);
  const actions: [ActionId, string, string][] = [
    ['focus', labels.focusRunning ? 'Pause focus' : 'Start focus', 'timer pomodoro'],
    ['screenshot', 'Screenshot', 'capture snip'],
    ['mute-sound', labels.speakerMuted ? 'Unmute sound' : 'Mute sound', 'volume speaker silence'],
    ['mute-mic', labels.micMuted ? 'Unmute microphone' : 'Mute microphone', 'mic'],
  ];
  for (const [id, label, keywords] of actions) add({ kind: 'action', id }, label, 'Action', keywords, 0.25);
  // Array.prototype.sort is stable, so equal scores keep the candidate order.
  return out.sort((a, b) => a.score - b.score).slice(0, 7);
}

export const RECENT_KEY = 'quorvel.deck.recent';

export function addRecent(recent: string[], id: string): string[] {
  if (recent.includes(id)) return recent;
  return [...recent, id].slice(-3);
}
