// One list of notices for the whole page: the program's own and the recent
// notifications the host reads from the desktop, with what was read and
// dismissed, and the toast the notch flashes.
import { useEffect, useMemo, useState } from 'react';
import { inShell, invokeChecked, invokeSafe, type SystemNotice } from '../bridge/bridge';
import { every } from '../lib/pollClock';
import type { NoticeItem, NoticesHolder } from './types';
import { localNoticeId } from './noticeId';

export interface NoticeInput {
  app: string;
  body: string;
  id?: string;
  at?: number;
  motion?: string;
  color?: string;
}

export type NoticeListener = (list: NoticeItem[], toast: NoticeItem | null) => void;

export interface NoticeHost {
  systemNotices(): Promise<SystemNotice[] | null>;
  /** Resolves once the host has removed them; rejects with its sentence when it kept them. */
  dismiss(ids: string[]): Promise<unknown>;
  clear(): Promise<unknown>;
}

/** Said when the host refuses a removal without a sentence of its own. */
export const REMOVAL_REFUSED = 'The notices could not be removed.';

export const LOCAL_LIMIT = 8;
export const POLL_LIMIT = 20;
export const MOTION_TOAST_MS = 6000;
export const TOAST_MS = 3600;
export const POLL_MS = 4000;

const isWindows = (n: NoticeItem): boolean => n.source === 'windows' || n.id.startsWith('win-');

export const unreadCount = (list: NoticeItem[]): number => list.filter((n) => !n.read).length;

export class NoticeStore {
  private list: NoticeItem[] = [];
  private toast: NoticeItem | null = null;
  private toastTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly dismissed = new Set<string>();
  private readonly seen = new Set<string>();
  private readonly readIds = new Set<string>();
  private polledOnce = false;
  private readonly listeners = new Set<NoticeListener>();

  constructor(
    private readonly host: NoticeHost,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe(listener: NoticeListener): () => void {
    this.listeners.add(listener);
    listener(this.sorted(), this.toast);
    return () => this.listeners.delete(listener);
  }

  push(input: NoticeInput): void {
    const entry: NoticeItem = {
      id: input.id ?? localNoticeId(this.now()),
      app: input.app,
      body: input.body,
      at: input.at ?? this.now(),
      motion: input.motion,
      color: input.color,
      source: 'local',
      read: false,
    };
    this.list = [entry, ...this.list.filter((n) => n.id !== entry.id)].slice(0, LOCAL_LIMIT);
    this.showToast(entry, entry.motion ? MOTION_TOAST_MS : TOAST_MS);
    this.notify();
  }

  dismiss(id: string): void {
    const entry = this.list.find((n) => n.id === id);
    this.dismissed.add(id);
    this.list = this.list.filter((n) => n.id !== id);
    if (this.toast?.id === id) this.hideToast();
    this.notify();
    if (entry?.source === 'windows' || id.startsWith('win-'))
      this.host.dismiss([id]).catch((reason: unknown) => this.refused(entry ? [entry] : [], reason));
  }

  clearAll(): void {
    const windows = this.list.filter(isWindows);
    for (const n of windows) this.dismissed.add(n.id);
    this.list = [];
    this.hideToast();
    this.notify();
    if (windows.length > 0) this.host.clear().catch((reason: unknown) => this.refused(windows, reason));
  }

  markAllRead(): void {
    let changed = false;
    this.list = this.list.map((n) => {
      if (n.read) return n;
      changed = true;
      this.readIds.add(n.id);
      return { ...n, read: true };
    });
    if (changed) this.notify();
  }

  async poll(): Promise<void> {
    const answer = await this.host.systemNotices();
    if (!Array.isArray(answer)) return;
    const kept: NoticeItem[] = answer
      .filter((n) => n && typeof n.id === 'string' && n.id !== '' && typeof n.body === 'string' && n.body !== '')
      .filter((n) => !this.dismissed.has(n.id))
      .map((n) => ({
        id: n.id,
        app: String(n.app ?? ''),
        body: n.body,
        at: typeof n.at === 'number' ? n.at : 0,
        source: 'windows' as const,
        read: this.readIds.has(n.id),
      }));
    const fresh = this.polledOnce ? kept.filter((n) => !this.seen.has(n.id)) : [];
    for (const n of kept) this.seen.add(n.id);
    this.polledOnce = true;
    const list = [...kept, ...this.list.filter((n) => n.source !== 'windows')]
      .sort((a, b) => b.at - a.at)
      .slice(0, POLL_LIMIT);
    const toasting = fresh.length > 0 && !this.toast?.motion;
    // An unchanged answer changes nothing, so nobody renders again.
    if (!toasting && sameNotices(list, this.list)) return;
    this.list = list;
    // A composed banner with a motion keeps the notch; what arrives meanwhile is only listed.
    if (toasting) this.showToast(fresh[0]!, TOAST_MS);
    this.notify();
  }

  /**
   * The host kept notices it was asked to remove: they are listed again (and later polls may
   * bring them), and a notice of the program's own says why.
   */
  private refused(entries: NoticeItem[], reason: unknown): void {
    for (const n of entries) this.dismissed.delete(n.id);
    this.push({ app: 'Quorvel', body: typeof reason === 'string' && reason !== '' ? reason : REMOVAL_REFUSED });
    const back = entries.filter((e) => !this.list.some((n) => n.id === e.id));
    if (back.length === 0) return;
    this.list = [...this.list, ...back].sort((a, b) => b.at - a.at).slice(0, POLL_LIMIT);
    this.notify();
  }

  /** Stops the toast timer; the store is not used afterwards. */
  close(): void {
    clearTimeout(this.toastTimer);
    this.listeners.clear();
  }

  private sorted(): NoticeItem[] {
    return [...this.list].sort((a, b) => b.at - a.at);
  }

  private showToast(entry: NoticeItem, ms: number): void {
    clearTimeout(this.toastTimer);
    this.toast = entry;
    this.toastTimer = setTimeout(() => {
      this.toast = null;
      this.notify();
    }, ms);
  }

  private hideToast(): void {
    clearTimeout(this.toastTimer);
    this.toast = null;
  }

  private notify(): void {
    const list = this.sorted();
    for (const l of this.listeners) l(list, this.toast);
  }
}

function sameNotices(a: NoticeItem[], b: NoticeItem[]): boolean {
  return a.length === b.length && a.every((n, i) => JSON.stringify(n) === JSON.stringify(b[i]));
}

export const bridgeNoticeHost: NoticeHost = {
  systemNotices: () => (inShell ? invokeSafe('system_notices') : Promise.resolve(null)),
  dismiss: (ids) => invokeChecked('dismiss_system_notices', { ids }),
  clear: () => invokeChecked('clear_system_notices'),
};

/** The store for the page's life, polled every 4 s. */
export function useNotices(host: NoticeHost = bridgeNoticeHost): NoticesHolder {
  const store = useMemo(() => new NoticeStore(host), [host]);
  const [view, setView] = useState<{ list: NoticeItem[]; toast: NoticeItem | null }>({ list: [], toast: null });
  useEffect(() => {
    const stop = store.subscribe((list, toast) => setView({ list, toast }));
    void store.poll();
    const stopPolling = every(POLL_MS, () => void store.poll());
    return () => {
      stopPolling();
      stop();
      store.close();
    };
  }, [store]);
  return useMemo(
    () => ({
      list: view.list,
      unread: unreadCount(view.list),
      toast: view.toast,
      markAllRead: () => store.markAllRead(),
      dismiss: (id: string) => store.dismiss(id),
      clearAll: () => store.clearAll(),
      push: (input: NoticeInput) => store.push(input),
      pushLocal: (app: string, body: string) => store.push({ app, body }),
    }),
    [view, store],
  );
}
