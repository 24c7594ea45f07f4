// Names for shelf entries and exported files. A file keeps its own name unless
// that name says nothing ("image.png", "Untitled (3).txt"); then it gets a
// dated "Quorvel …" name that does not clash with the names in use.

export const SHELF_MAX = 12;

const MIME_EXT: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
  'application/pdf': 'pdf',
  'text/plain': 'txt',
};

const GENERIC = new Set([
  'unnamed', 'untitled', 'noname', 'no name', 'blob', 'unknown', 'file', 'new file', 'image', 'img', 'photo',
  'picture', 'download', 'document', 'clipboard', 'pasted', 'pasted image', 'attachment',
]);
const GENERIC_START = /^(?:unnamed|untitled|noname|unknown|blob)\b/;

export function lastPathSegment(nameOrPath: string): string {
  const parts = nameOrPath.split(/[/\\]/);
  return (parts[parts.length - 1] ?? '').trim();
}

/** The extension after the last dot, lower-cased, when it is 1 to 8 letters or digits and the dot is inside the name. */
export function validExtension(segment: string): string | null {
  const dot = segment.lastIndexOf('.');
  if (dot <= 0 || dot === segment.length - 1) return null;
  const ext = segment.slice(dot + 1).toLowerCase();
  return /^[a-z0-9]{1,8}$/.test(ext) ? ext : null;
}

export function isGenericName(segment: string): boolean {
  const ext = validExtension(segment);
  // ".png" has no valid extension (its dot is the first character) and is generic; ".notes.txt" is not.
  if (segment === '' || segment.startsWith('.')) return !ext;
  let stem = ext ? segment.slice(0, -(ext.length + 1)) : segment;
  stem = stem.toLowerCase().trim();
  stem = stem.replace(/\s*\(\d{1,3}\)$/, '');
  stem = stem.replace(/[\s._-]+/g, ' ').trim();
  return stem === '' || GENERIC.has(stem) || GENERIC_START.test(stem);
}

const pad = (n: number): string => String(n).padStart(2, '0');

export function stemFor(moment: Date): string {
  const d = moment;
  return `Quorvel ${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}-${pad(d.getMinutes())}-${pad(d.getSeconds())}`;
}

/** The naming rule: the file's own name, or a dated name free among `inUse` (compared without case). */
export function entryName(nameOrPath: string, inUse: Iterable<string>, moment: Date, mime?: string): string {
  const segment = lastPathSegment(nameOrPath);
  if (segment && !isGenericName(segment)) return segment;
  const ext = validExtension(segment) ?? (mime ? MIME_EXT[mime.toLowerCase()] : undefined) ?? null;
  const suffix = ext ? `.${ext}` : '';
  const taken = new Set(Array.from(inUse, (n) => n.toLowerCase()));
  const stem = stemFor(moment);
  for (let i = 1; i <= 50; i++) {
    const candidate = `${i === 1 ? stem : `${stem}-${i}`}${suffix}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
  return `${stem}-${moment.getTime()}${suffix}`;
}

export function kindOf(name: string): 'image' | 'file' {
  return /\.(?:png|jpe?g|gif|webp|svg|bmp)$/i.test(name) ? 'image' : 'file';
}

/** Milliseconds of the batch that added an entry, from its id; null when the id does not start with a number. */
export function idTime(id: string): number | null {
  const head = id.split('-')[0] ?? '';
  if (!/^\d+$/.test(head)) return null;
  return Number(head);
}
