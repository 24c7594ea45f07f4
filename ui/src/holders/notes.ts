// Short notes kept in local storage, newest first; one may be pinned to the
// collapsed notch.
import { useCallback, useState } from 'react';
import { readJson, readKey, writeKey } from '../lib/storage';

export const NOTES_KEY = 'quorvel.notes';
export const PINNED_NOTE_KEY = 'quorvel.notes.pinned';
const MAX_NOTES = 8;

export function loadNotes(): string[] {
  const v = readJson<unknown>(NOTES_KEY, []);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export function addNote(list: string[], text: string): string[] {
  const t = text.trim();
  if (!t) return list;
  return [t, ...list.filter((x) => x !== t)].slice(0, MAX_NOTES);
}

function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // storage unavailable: nothing to remove
  }
}

export interface NotesState {
  list: string[];
  pinCounter: number;
  add(text: string): void;
  remove(text: string): void;
  pin(text: string): void;
}

export function useNotes(): NotesState {
  const [list, setList] = useState<string[]>(loadNotes);
  const [pinCounter, setPinCounter] = useState(0);
  const save = (next: string[]): string[] => {
    writeKey(NOTES_KEY, JSON.stringify(next));
    return next;
  };
  const add = useCallback((text: string) => {
    setList((l) => {
      const next = addNote(l, text);
      return next === l ? l : save(next);
    });
  }, []);
  const remove = useCallback((text: string) => {
    setList((l) => save(l.filter((x) => x !== text)));
    if (readKey(PINNED_NOTE_KEY) === text) removeKey(PINNED_NOTE_KEY);
    setPinCounter((n) => n + 1);
  }, []);
  const pin = useCallback((text: string) => {
    if (readKey(PINNED_NOTE_KEY) === text) removeKey(PINNED_NOTE_KEY);
    else writeKey(PINNED_NOTE_KEY, text);
    setPinCounter((n) => n + 1);
  }, []);
  return { list, pinCounter, add, remove, pin };
}
