// Export names, sizes and scaling of the export card.
import { entryName, isGenericName, lastPathSegment } from '../shelf/naming';

export type Format = 'jpeg' | 'png' | 'webp' | 'pdf';
export const FORMATS: Format[] = ['jpeg', 'png', 'webp', 'pdf'];
export const FORMAT_LABELS: Record<Format, string> = { jpeg: 'JPEG', png: 'PNG', webp: 'WebP', pdf: 'PDF' };
export const MAX_SIDE = 1600;

export function exportName(name: string, format: Format, cutout: boolean, moment = new Date()): string {
  let base = isGenericName(lastPathSegment(name)) ? entryName(name, [], moment) : name;
  const dot = base.lastIndexOf('.');
  if (dot >= 0) base = base.slice(0, dot);
  if (!base) base = 'Quorvel';
  return `${base}${cutout ? '-cutout' : ''}-qv.${format === 'jpeg' ? 'jpg' : format}`;
}

export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function sizeLabel(bytes: number | null | undefined): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes <= 0) return '--';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const KNOWN_ERRORS = ['Drop ', "Couldn't read", "Couldn't draw", "Couldn't encode"];

/** The sentence a failure shows in the card. */
export function failureText(err: unknown, cutout: boolean): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (KNOWN_ERRORS.some((p) => message.startsWith(p))) return message;
  return cutout ? "Couldn't remove the background. Try the photo again." : "Couldn't convert that image.";
}
