// The clipboard history as the host keeps it. Asking for it also makes the host
// record the current clipboard text, so the history only grows while polled.
import { useCallback, useEffect, useState } from 'react';
import { invokeSafe } from '../bridge/bridge';
import type { ClipboardEntry, ClipboardHolder } from './types';

export const CLIPBOARD_POLL_MS = 1200;

export function useClipboardHolder(open: boolean): ClipboardHolder {
  const [items, setItems] = useState<ClipboardEntry[]>([]);

  const reload = useCallback(async () => {
    const list = await invokeSafe('clipboard_history');
    setItems(Array.isArray(list) ? (list as unknown as ClipboardEntry[]) : []);
  }, []);

  // Once at mount, once on every change of `open`, and on a timer while open.
  useEffect(() => {
    void reload();
    if (!open) return;
    const t = setInterval(() => void reload(), CLIPBOARD_POLL_MS);
    return () => clearInterval(t);
  }, [open, reload]);

  const copy = useCallback(
    (text: string) => {
      void invokeSafe('clipboard_write', { text }).then(() => reload());
    },
    [reload],
  );

  return { items, copy };
}
