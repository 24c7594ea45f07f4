// Emoji lists, keys, names, search and the recent list.
import { readJson, writeKey } from '../../lib/storage';
import { SHEET_TABLE } from 'virtual:emoji-sheet';
import { CATEGORY_SOURCES, PEOPLE_EXTRAS } from './emojiData';

export interface EmojiCategory {
  id: string;
  label: string;
  tab: string;
  emoji: string[];
}

export const RECENT_KEY = 'quorvel.emoji.recent';
export const RECENT_MAX = 16;
export const DEFAULT_RECENT = ['😂', '❤️', '😍', '🤣', '👍', '🔥', '😊', '🎉'];

const PICTOGRAPHIC = /[\p{Extended_Pictographic}\p{Regional_Indicator}]/u;

/** Grapheme clusters of `text` that hold a pictographic code point, each once. */
export function emojiList(text: string): string[] {
  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const seen = new Set<string>();
  for (const { segment } of segmenter.segment(text)) {
    if (PICTOGRAPHIC.test(segment)) seen.add(segment);
  }
  return [...seen];
}

let built: EmojiCategory[] | null = null;

export function categories(): EmojiCategory[] {
  if (built) return built;
  built = CATEGORY_SOURCES.map((c) => ({ id: c.id, label: c.label, tab: c.tab, emoji: emojiList(c.text) }));
  const people = built.find((c) => c.id === 'people')!;
  for (const e of emojiList(PEOPLE_EXTRAS)) if (!people.emoji.includes(e)) people.emoji.push(e);
  return built;
}

/** The emoji's code points in upper-case hex (at least four digits) joined by "-", without U+FE0F. */
export function emojiKey(emoji: string): string {
  const parts: string[] = [];
  for (const ch of emoji) {
    const cp = ch.codePointAt(0)!;
    if (cp === 0xfe0f) continue;
    parts.push(cp.toString(16).toUpperCase().padStart(4, '0'));
  }
  return parts.join('-');
}

/** The emoji's cell in the sprite sheet, or null when the sheet does not draw it. */
export function sheetCell(emoji: string): { column: number; row: number } | null {
  const cell = SHEET_TABLE[emojiKey(emoji)];
  return cell ? { column: cell[0], row: cell[1] } : null;
}

/** The short names of an emoji ("+1 thumbsup"), or "" when the sheet does not have it. */
export function emojiNames(emoji: string): string {
  return SHEET_TABLE[emojiKey(emoji)]?.[2] ?? '';
}

export function searchEmoji(search: string, list: EmojiCategory[] = categories()): string[] {
  const q = search.trim().toLowerCase();
  const out: string[] = [];
  const taken = new Set<string>();
  for (const c of list) {
    const whole = c.id.startsWith(q) || c.label.toLowerCase().startsWith(q);
    for (const e of c.emoji) {
      if (taken.has(e)) continue;
      const names = emojiNames(e).toLowerCase().replace(/[_-]+/g, ' ');
      if (whole || e.includes(q) || names.includes(q)) {
        taken.add(e);
        out.push(e);
      }
    }
  }
  return out;
}

export function loadRecent(): string[] {
  const raw = readJson<unknown>(RECENT_KEY, null);
  if (!Array.isArray(raw)) return DEFAULT_RECENT;
  return raw.filter((e): e is string => typeof e === 'string').slice(0, RECENT_MAX);
}

export function pushRecent(list: string[], emoji: string): string[] {
  const next = [emoji, ...list.filter((e) => e !== emoji)].slice(0, RECENT_MAX);
  writeKey(RECENT_KEY, JSON.stringify(next));
  return next;
}

export function hintText(copied: string | null, search: string, count: number): string | null {
  if (copied) return null;
  if (!search) return 'click to copy';
  if (count === 0) return 'No matches';
  return `${count} ${count === 1 ? 'match' : 'matches'}`;
}
