// Which shelf entry the export card edits. A fresh image opens the card by
// itself: the newest entry when the page mounts right after it arrived, or the
// first image never seen before when the list changes later.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { TrayFile } from '../../holders/types';
import { idTime } from './naming';

export const FRESH_MS = 4000;

export interface ExportRequest {
  id: string;
  removeBackground: boolean;
}

type Has = (f: TrayFile) => boolean;

/** The entry the card opens for when the page mounts, or null. */
export function openOnMount(files: TrayFile[], has: Has, now: number): string | null {
  const newest = files[0];
  if (!newest || newest.kind !== 'image' || !has(newest)) return null;
  const at = idTime(newest.id);
  return at != null && now - at < FRESH_MS ? newest.id : null;
}

/** The first image not seen before that can be opened, or null. */
export function openOnChange(files: TrayFile[], seen: Set<string>, has: Has): string | null {
  return files.find((f) => f.kind === 'image' && !seen.has(f.id) && has(f))?.id ?? null;
}

export function useExportCard(
  files: TrayFile[],
  fileFor: (id: string) => File | undefined,
  renderCard?: (req: ExportRequest & { seq: number }, file: TrayFile, close: () => void) => ReactNode,
): { card: ReactNode; open?: (req: ExportRequest) => void } {
  const [request, setRequestState] = useState<(ExportRequest & { seq: number }) | null>(null);
  // Every opening gets a new sequence number, so the card starts afresh even for the same entry.
  const seq = useRef(0);
  const setRequest = (req: ExportRequest | null): void => setRequestState(req && { ...req, seq: ++seq.current });
  const seen = useRef<Set<string> | null>(null);
  const has: Has = (f) => Boolean(f.path) || fileFor(f.id) != null;

  useEffect(() => {
    if (!renderCard) return;
    if (seen.current == null) {
      const id = openOnMount(files, has, Date.now());
      if (id) setRequest({ id, removeBackground: false });
    } else {
      const id = openOnChange(files, seen.current, has);
      if (id) setRequest({ id, removeBackground: false });
    }
    seen.current = new Set(files.map((f) => f.id));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [files]);

  if (!renderCard) return { card: null };
  const file = request ? files.find((f) => f.id === request.id) : undefined;
  const card = request && file ? renderCard(request, file, () => setRequest(null)) : null;
  return { card, open: setRequest };
}
