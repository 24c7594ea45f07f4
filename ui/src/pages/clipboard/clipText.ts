// How a clipboard entry is shown: its kind, a one-line preview and its age.
import type { ClipboardEntry } from '../../holders/types';

export type DisplayKind = 'link' | 'image' | 'code' | 'text';

const IMAGE_EXT = '(?:png|jpe?g|gif|webp|svg|bmp|avif)';
const IMAGE_URL = new RegExp(`^https?://\\S+\\.${IMAGE_EXT}(?:\\?\\S*)?$`, 'i');
const IMAGE_SEGMENT = new RegExp(`\\.${IMAGE_EXT}$`, 'i');
const DATA_IMAGE = /^data:image\/([a-z0-9+.-]+)/i;

export function lastSegment(text: string): string {
  const parts = text.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

/** A data URL of an image, a web address of an image file, or a path ending in an image extension. */
export function isImageReference(text: string): boolean {
  const t = text.trim();
  if (/^data:image\//i.test(t)) return true;
  if (IMAGE_URL.test(t)) return true;
  return IMAGE_SEGMENT.test(lastSegment(t));
}

export function displayKind(entry: Pick<ClipboardEntry, 'kind' | 'text'>): DisplayKind {
  if (entry.kind === 'link') return 'link';
  if (isImageReference(entry.text)) return 'image';
  if (entry.kind === 'code') return 'code';
  return 'text';
}

export function previewText(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (!flat) return '';
  const data = DATA_IMAGE.exec(flat);
  if (data) return `Image · ${data[1]!.toUpperCase()} preview`;
  if (isImageReference(flat)) {
    let name = lastSegment(flat) || 'Image';
    if (name.length > 48) name = `${name.slice(0, 45)}…`;
    return `Image · ${name}`;
  }
  if (flat.length <= 120) return flat;
  return `${flat.slice(0, 120).trimEnd()}…`;
}

/** What a row is called to assistive technology: its preview, shortened, and its age. */
export function rowName(text: string, age: string | null): string {
  const preview = previewText(text) || 'Blank text';
  const short = preview.length <= 60 ? preview : `${preview.slice(0, 60).trimEnd()}…`;
  return age ? `${short}, ${age}` : short;
}

export function ageLabel(at: number | null | undefined, now: number): string | null {
  if (at == null) return null;
  const m = Math.max(0, Math.round((now - at) / 60000));
  if (m < 1) return 'now';
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}

export function matching(items: ClipboardEntry[], search: string): ClipboardEntry[] {
  const q = search.toLowerCase();
  return items.filter((e) => e.text.toLowerCase().includes(q)).slice(0, 20);
}
