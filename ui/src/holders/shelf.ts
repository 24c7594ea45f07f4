// The file shelf: up to twelve files held for dragging out later, kept in
// local storage. Browser files (outside the shell) stay in memory only.
import { useCallback, useMemo, useRef, useState } from 'react';
import { readJson, writeKey } from '../lib/storage';
import { entryName, idTime, kindOf, lastPathSegment, SHELF_MAX } from '../pages/shelf/naming';
import type { TrayFile } from './types';

export const SHELF_KEY = 'quorvel.files';

type Notify = (app: string, body: string) => void;

function save(list: TrayFile[]): void {
  writeKey(SHELF_KEY, JSON.stringify(list.map(({ id, name, kind, path }) => (path != null ? { id, name, kind, path } : { id, name, kind }))));
}

/** Reads the stored shelf and names every entry again (names the rule made come out unchanged). */
export function loadShelf(now = Date.now()): TrayFile[] {
  const raw = readJson<unknown>(SHELF_KEY, []);
  if (!Array.isArray(raw)) return [];
  const inUse: string[] = [];
  const out: TrayFile[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object') continue;
    const { id, name, path } = item as Record<string, unknown>;
    if (typeof id !== 'string' || typeof name !== 'string') continue;
    const name2 = entryName(name, inUse, new Date(idTime(id) ?? now));
    inUse.push(name2);
    const entry: TrayFile = { id, name: name2, kind: kindOf(name2) };
    if (typeof path === 'string') entry.path = path;
    out.push(entry);
  }
  return out;
}

function batchNotice(notify: Notify, names: string[]): void {
  if (names.length === 0) return;
  notify('File Tray', names.length === 1 ? `Stashed ${names[0]}` : `Stashed ${names.length} files`);
}

export interface ShelfStore {
  files: TrayFile[];
  addMany(paths: string[]): void;
  addFiles(files: File[]): void;
  remove(id: string): void;
  clear(): void;
  fileFor(id: string): File | undefined;
}

export function useShelfStore(notify: Notify): ShelfStore {
  const [files, setFiles] = useState<TrayFile[]>(() => loadShelf());
  const current = useRef(files);
  const objects = useRef(new Map<string, File>());

  const commit = useCallback((next: TrayFile[]) => {
    current.current = next;
    setFiles(next);
    save(next);
  }, []);

  const addMany = useCallback(
    (paths: string[]) => {
      const list = current.current;
      const at = Date.now();
      const moment = new Date(at);
      const inUse = list.map((f) => f.name);
      const batch: TrayFile[] = [];
      paths.forEach((p, i) => {
        if (typeof p !== 'string' || !/[/\\]/.test(p)) return;
        const name = entryName(lastPathSegment(p), inUse, moment);
        inUse.push(name);
        batch.push({ id: `${at}-${i}-${name}`, name, kind: kindOf(name), path: p });
      });
      if (batch.length === 0) return;
      batchNotice(notify, batch.map((f) => f.name));
      const held = new Set(list.map((f) => f.path).filter(Boolean));
      const fresh = batch.filter((f) => !held.has(f.path));
      commit([...fresh, ...list].slice(0, SHELF_MAX));
    },
    [commit, notify],
  );

  const addFiles = useCallback(
    (browserFiles: File[]) => {
      const list = current.current;
      const at = Date.now();
      const moment = new Date(at);
      const inUse = list.map((f) => f.name);
      const batch = browserFiles.map((file, i) => {
        const name = entryName(file.name, inUse, moment, file.type);
        inUse.push(name);
        const entry: TrayFile = { id: `${at}-${i}-${name}`, name, kind: kindOf(name) };
        objects.current.set(entry.id, file);
        return entry;
      });
      if (batch.length === 0) return;
      batchNotice(notify, batch.map((f) => f.name));
      const next = [...batch, ...list];
      for (const dropped of next.slice(SHELF_MAX)) objects.current.delete(dropped.id);
      commit(next.slice(0, SHELF_MAX));
    },
    [commit, notify],
  );

  const remove = useCallback(
    (id: string) => {
      objects.current.delete(id);
      commit(current.current.filter((f) => f.id !== id));
    },
    [commit],
  );

  const clear = useCallback(() => {
    objects.current.clear();
    commit([]);
  }, [commit]);

  const fileFor = useCallback((id: string) => objects.current.get(id), []);

  return useMemo(() => ({ files, addMany, addFiles, remove, clear, fileFor }), [files, addMany, addFiles, remove, clear, fileFor]);
}
