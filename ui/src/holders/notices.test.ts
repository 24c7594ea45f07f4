import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { SystemNotice } from '../bridge/commands';
import { NoticeStore, type NoticeHost } from './notices';
import type { NoticeItem } from './types';

class ScriptedHost implements NoticeHost {
  answer: SystemNotice[] | null = null;
  dismissed: string[][] = [];
  cleared = 0;
  /** The host's sentence when it keeps what it is asked to remove. */
  refusal: unknown = null;
  systemNotices = () => Promise.resolve(this.answer);
  dismiss = (ids: string[]) => {
    this.dismissed.push(ids);
    return this.refusal === null ? Promise.resolve() : Promise.reject(this.refusal);
  };
  clear = () => {
    this.cleared += 1;
    return this.refusal === null ? Promise.resolve() : Promise.reject(this.refusal);
  };
}

const win = (n: number, at = n * 1000): SystemNotice => ({ id: `win-${n}`, app: 'Mail', body: `message ${n}`, at });

let host: ScriptedHost;
let store: NoticeStore;
let clock: number;
let list: NoticeItem[];
let toast: NoticeItem | null;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_000_000;
  host = new ScriptedHost();
  store = new NoticeStore(host, () => clock);
  store.subscribe((l, t) => {
    list = l;
    toast = t;
  });
});

afterEach(() => {
  store.close();
  vi.useRealTimers();
});

const ids = () => list.map((n) => n.id);

describe('notice store', () => {
  test('a local push toasts for 3.6 s, or 6 s with a motion', () => {
    store.push({ app: 'Focus', body: 'Done' });
    expect(list[0]).toMatchObject({ id: '1000000', app: 'Focus', body: 'Done', at: 1_000_000, source: 'local', read: false });
    expect(toast?.body).toBe('Done');
    vi.advanceTimersByTime(3599);
    expect(toast).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(toast).toBeNull();
    store.push({ app: 'Status', body: 'Hi', id: 'b', motion: 'pulse', color: '#fff' });
    vi.advanceTimersByTime(5999);
    expect(toast?.id).toBe('b');
    vi.advanceTimersByTime(1);
    expect(toast).toBeNull();
  });

  test('pushes keep 8 entries, and a repeated id moves to the front with its new text', () => {
    for (let i = 1; i <= 9; i++) store.push({ app: 'a', body: `n${i}`, id: `l${i}`, at: i });
    expect(ids()).toEqual(['l9', 'l8', 'l7', 'l6', 'l5', 'l4', 'l3', 'l2']);
    store.push({ app: 'a', body: 'again', id: 'l4', at: 100 });
    expect(ids()).toHaveLength(8);
    expect(list[0]).toMatchObject({ id: 'l4', body: 'again' });
  });

  test('the first answered poll lists without a toast; a later poll toasts only what is new', async () => {
    host.answer = null;
    await store.poll();
    host.answer = Array.from({ length: 20 }, (_, i) => win(20 - i));
    await store.poll();
    expect(list).toHaveLength(20);
    expect(toast).toBeNull();
    host.answer = [win(21), ...host.answer.slice(0, 19)];
    await store.poll();
    expect(toast?.id).toBe('win-21');
    expect(list.every((n) => n.source === 'windows')).toBe(true);
  });

  test('a poll whose answer changes nothing tells no listener', async () => {
    host.answer = [win(2), win(1)];
    await store.poll();
    const heard = vi.fn();
    store.subscribe(heard);
    heard.mockClear();
    await store.poll();
    expect(heard).not.toHaveBeenCalled();
    host.answer = [win(3), win(2), win(1)];
    await store.poll();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(ids()).toEqual(['win-3', 'win-2', 'win-1']);
  });

  test('a poll keeps the 20 newest of Windows and local entries together', async () => {
    for (let i = 1; i <= 3; i++) store.push({ app: 'a', body: 'b', id: `l${i}`, at: i * 1000 + 500 });
    host.answer = Array.from({ length: 20 }, (_, i) => win(20 - i));
    await store.poll();
    expect(list).toHaveLength(20);
    expect(ids()).not.toContain('win-1');
    expect(ids()).not.toContain('win-2');
    expect(ids()).not.toContain('l1');
    expect(ids()).toContain('l3');
  });

  test('a dismissed Windows notice is sent to the host once and stays away on later polls', async () => {
    host.answer = [win(2), win(1)];
    await store.poll();
    store.dismiss('win-1');
    expect(host.dismissed).toEqual([['win-1']]);
    await store.poll();
    expect(ids()).toEqual(['win-2']);
    store.push({ app: 'a', body: 'b', id: 'local' });
    store.dismiss('local');
    expect(host.dismissed).toHaveLength(1);
    expect(toast).toBeNull();
  });

  test('while a banner with a motion shows, a new Windows notice is listed but never toasts', async () => {
    host.answer = [];
    await store.poll();
    store.push({ app: 'Status', body: 'Hi', motion: 'wave' });
    host.answer = [win(5, 2_000_000)];
    await store.poll();
    expect(toast?.app).toBe('Status');
    expect(ids()).toContain('win-5');
    vi.advanceTimersByTime(6000);
    await store.poll();
    expect(toast).toBeNull();
  });

  test('clear all: Windows entries stay dismissed and the host is told; only local entries send nothing', async () => {
    store.push({ app: 'a', body: 'b', id: 'l1' });
    store.clearAll();
    expect(list).toEqual([]);
    expect(toast).toBeNull();
    expect(host.cleared).toBe(0);
    host.answer = [win(1)];
    await store.poll();
    store.clearAll();
    expect(host.cleared).toBe(1);
    await store.poll();
    expect(list).toEqual([]);
  });

  test('a removal the host refuses lists the notices again and says why', async () => {
    const sentence = 'The notices could not be removed (database is locked).';
    const cases: { name: string; remove: () => void; back: string[]; body: string }[] = [
      { name: 'dismiss', remove: () => store.dismiss('win-2'), back: ['win-3', 'win-2', 'win-1'], body: sentence },
      { name: 'clear all', remove: () => store.clearAll(), back: ['win-3', 'win-2', 'win-1'], body: sentence },
      { name: 'no sentence', remove: () => store.dismiss('win-1'), back: ['win-3', 'win-2', 'win-1'], body: 'The notices could not be removed.' },
    ];
    for (const c of cases) {
      store.close();
      host = new ScriptedHost();
      store = new NoticeStore(host, () => clock);
      store.subscribe((l, t) => {
        list = l;
        toast = t;
      });
      host.answer = [win(3), win(2), win(1)];
      await store.poll();
      host.refusal = c.name === 'no sentence' ? new Error('gone') : sentence;
      c.remove();
      await vi.runAllTicks();
      await Promise.resolve();
      const windowsIds = list.filter((n) => n.source === 'windows').map((n) => n.id);
      expect(windowsIds, c.name).toEqual(c.back);
      expect(list[0], c.name).toMatchObject({ app: 'Quorvel', body: c.body, source: 'local' });
      expect(toast?.body, c.name).toBe(c.body);
      // Later polls keep them listed: they are no longer taken for dismissed.
      await store.poll();
      expect(list.filter((n) => n.source === 'windows').map((n) => n.id), c.name).toEqual(c.back);
    }
  });

  test('read marks survive later polls; a poll of a failed host changes nothing', async () => {
    host.answer = [win(1)];
    await store.poll();
    host.answer = [win(2), win(1)];
    await store.poll();
    expect(list.filter((n) => !n.read)).toHaveLength(2);
    const calls = vi.fn();
    store.subscribe(calls);
    calls.mockClear();
    store.markAllRead();
    store.markAllRead();
    expect(calls).toHaveBeenCalledTimes(1);
    await store.poll();
    expect(list.every((n) => n.read)).toBe(true);
    host.answer = null;
    await store.poll();
    expect(ids()).toEqual(['win-2', 'win-1']);
  });

  test('entries without an id or a body are ignored', async () => {
    host.answer = [{ id: '', app: 'x', body: 'b', at: 1 }, { id: 'win-3', app: 'x', body: '', at: 2 }, win(4)];
    await store.poll();
    expect(ids()).toEqual(['win-4']);
  });
});
