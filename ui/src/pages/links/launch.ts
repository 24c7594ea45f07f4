// Addresses for the links and shortcuts tools: web search, saved links,
// shortcut kinds and their site icons and glyphs.
import { invokeSafe } from '../../bridge/bridge';

export const MAX_LINKS = 12;
export const MAX_SHORTCUTS = 12;
export const LINKS_KEY = 'quorvel.links';
export const SHORTCUTS_KEY = 'quorvel.shortcuts';

export interface SavedLink {
  id: string;
  title: string;
  url: string;
}

export interface Shortcut {
  name: string;
  kind: 'web' | 'app';
  target: string;
  icon?: string;
}

export const SEARCH_SERVICES = [
  { id: 'google', label: 'Google', base: 'https://www.google.com/search?q=' },
  { id: 'youtube', label: 'YouTube', base: 'https://www.youtube.com/results?search_query=' },
  { id: 'instagram', label: 'Instagram', base: 'https://www.instagram.com/explore/search/keyword/?q=' },
  { id: 'twitter', label: 'Twitter', base: 'https://twitter.com/search?q=' },
  { id: 'reddit', label: 'Reddit', base: 'https://www.reddit.com/search/?q=' },
] as const;
export type SearchServiceId = (typeof SEARCH_SERVICES)[number]['id'];

export const DEFAULT_SHORTCUTS: Shortcut[] = [
  { name: 'VS Code', kind: 'app', target: 'vscode:' },
  { name: 'Spotify', kind: 'app', target: 'spotify:' },
  { name: 'Explorer', kind: 'app', target: 'explorer' },
  { name: 'Terminal', kind: 'app', target: 'terminal' },
  { name: 'GitHub', kind: 'web', target: 'https://github.com' },
  { name: 'YouTube', kind: 'web', target: 'https://www.youtube.com' },
];

const HAS_SCHEME = /^https?:\/\//i;

export const hasWebScheme = (text: string): boolean => HAS_SCHEME.test(text);

/** Opens an http or https address through the host; anything else is not opened. */
export async function openWebAddress(text: string): Promise<boolean> {
  const url = text.trim();
  if (!hasWebScheme(url)) return false;
  return (await invokeSafe('open_url', { url })) === true;
}

/** What the search box opens for a query: the address itself when it looks like one, else a search. */
export function searchTarget(query: string, service: SearchServiceId): string | null {
  const q = query.trim();
  if (!q) return null;
  if (hasWebScheme(q)) return q;
  if (!/\s/.test(q) && /^[\w-]+\.\w{2,}/.test(q)) return `https://${q}`;
  const s = SEARCH_SERVICES.find((x) => x.id === service) ?? SEARCH_SERVICES[0];
  return s.base + encodeURIComponent(q);
}

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

export const bareHost = (host: string): string => host.replace(/^www\./i, '');

/** A new saved link, or null when the address is empty or does not parse. */
export function makeLink(title: string, address: string, now: number): SavedLink | null {
  const a = address.trim();
  if (!a) return null;
  const parsed = parse(hasWebScheme(a) ? a : `https://${a}`);
  if (!parsed) return null;
  return { id: String(now), title: title.trim() || bareHost(parsed.hostname), url: parsed.href };
}

/** The host shown under a link's title: its address's host without "www.", else the title. */
export function linkHost(link: SavedLink): string {
  const parsed = parse(link.url);
  return parsed ? bareHost(parsed.hostname) : link.title;
}

const SITE_KEYWORDS: [string, string][] = [
  ['vscode', 'code.visualstudio.com'],
  ['code', 'code.visualstudio.com'],
  ['spotify', 'spotify.com'],
  ['explorer', 'microsoft.com'],
  ['terminal', 'github.com/microsoft/terminal'],
  ['github', 'github.com'],
  ['youtube', 'youtube.com'],
  ['notepad', 'microsoft.com'],
  ['calc', 'microsoft.com'],
];

const favicon = (site: string): string => `https://www.google.com/s2/favicons?domain=${encodeURIComponent(site)}&sz=128`;

export function siteIcon(name: string, kind: Shortcut['kind'], target: string): string | undefined {
  if (hasWebScheme(target)) {
    const parsed = parse(target);
    if (parsed) return favicon(parsed.hostname);
  }
  const s = `${name} ${target}`.toLowerCase();
  const hit = SITE_KEYWORDS.find(([word]) => s.includes(word));
  if (hit) return favicon(hit[1]);
  if (kind === 'web' && target.includes('.')) return favicon(target.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').split('/')[0]!);
  return undefined;
}

/** A shortcut from the form's two fields, or null when the target is empty. */
export function makeShortcut(nameField: string, targetField: string): Shortcut | null {
  let target = targetField.trim();
  if (!target) return null;
  const name = nameField.trim() || target;
  if (!hasWebScheme(target) && target.includes('.')) target = `https://${target}`;
  const kind = hasWebScheme(target) ? 'web' : 'app';
  const icon = siteIcon(name, kind, target);
  return icon ? { name, kind, target, icon } : { name, kind, target };
}

export type Glyph = { icon: 'code' | 'music-2' | 'folder' | 'terminal' | 'globe' | 'play'; color: string };

const GLYPHS: [string[], Glyph][] = [
  [['vscode', 'code'], { icon: 'code', color: '#3794ff' }],
  [['spotify'], { icon: 'music-2', color: '#1db954' }],
  [['explorer', 'folder'], { icon: 'folder', color: '#f5c451' }],
  [['terminal', 'powershell', 'cmd'], { icon: 'terminal', color: '#8fd18a' }],
  [['github'], { icon: 'globe', color: '#f5f5f7' }],
  [['youtube'], { icon: 'play', color: '#ff4d4d' }],
];

export function shortcutGlyph(s: Shortcut): Glyph | null {
  const text = `${s.name} ${s.target}`.toLowerCase();
  return GLYPHS.find(([words]) => words.some((w) => text.includes(w)))?.[1] ?? null;
}

export function readShortcuts(raw: unknown): Shortcut[] {
  if (!Array.isArray(raw)) return DEFAULT_SHORTCUTS;
  return raw
    .filter((s): s is Shortcut => !!s && typeof s === 'object' && typeof s.name === 'string' && typeof s.target === 'string')
    .map((s) => {
      const kind = s.kind === 'web' ? 'web' : 'app';
      const icon = typeof s.icon === 'string' ? s.icon : siteIcon(s.name, kind, s.target);
      return icon ? { name: s.name, kind, target: s.target, icon } : { name: s.name, kind, target: s.target };
    });
}

export function readLinks(raw: unknown): SavedLink[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (l): l is SavedLink => !!l && typeof l === 'object' && typeof l.id === 'string' && typeof l.title === 'string' && typeof l.url === 'string',
  );
}
