import { expect, test, vi } from 'vitest';
import { reject } from '../test/FakeHost';
import { addCalendarSource, inShell, invokeSafe, listenSafe, subscribe } from './bridge';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

test('inside the shell commands answer with their value', async () => {
  expect(inShell).toBe(true);
  host.answer('usage_today', 3900).answer('open_url', (a: Record<string, unknown>) => a.url === 'https://ok');
  expect(await invokeSafe('usage_today')).toBe(3900);
  expect(await invokeSafe('open_url', { url: 'https://ok' })).toBe(true);
  expect(host.callsOf('open_url')).toEqual([{ url: 'https://ok' }]);
});

test('a rejected command resolves to null, whatever it rejects with', async () => {
  host.answer('open_url', reject('That address is not allowed.'));
  expect(await invokeSafe('open_url', { url: 'file:///etc' })).toBeNull();
  host.answer('mic_muted', reject(new Error('boom')));
  expect(await invokeSafe('mic_muted')).toBeNull();
  host.answer('system_notices', reject('Command system_notices not found'));
  expect(await invokeSafe('system_notices')).toBeNull();
});

test('adding a calendar throws the host sentence, or the fallback for other failures', async () => {
  host.answer('calendar_add_source', reject('That calendar is already added.'));
  await expect(addCalendarSource({ name: '', url: 'webcal://x', color: 'blue' })).rejects.toThrow('That calendar is already added.');
  host.answer('calendar_add_source', reject({ code: 7 }));
  await expect(addCalendarSource({ name: '', url: 'webcal://x', color: 'blue' })).rejects.toThrow("Couldn't add that calendar.");
  host.answer('calendar_add_source', { id: 'a', name: 'Work', url: 'webcal://x', color: 'blue', enabled: true });
  await expect(addCalendarSource({ name: 'Work', url: 'webcal://x', color: 'blue' })).resolves.toMatchObject({ id: 'a' });
});

test('listeners get the payload alone, and unlisten stops them', async () => {
  const seen: boolean[] = [];
  const unlisten = await listenSafe('notch-hover', (p) => seen.push(p));
  host.emit('notch-hover', true);
  unlisten();
  host.emit('notch-hover', false);
  expect(seen).toEqual([true]);
});

test('a subscription removed before it resolves is unlistened as soon as it does', async () => {
  const cb = vi.fn();
  const stop = subscribe('osd', cb);
  stop();
  await vi.waitFor(() => expect(host.listenerCount('osd')).toBe(0));
  host.emit('osd', { kind: 'volume', value: 10, muted: false });
  expect(cb).not.toHaveBeenCalled();
});
