import { expect, test } from 'vitest';
import { addCalendarSource, inShell, invokeSafe, listenSafe } from './bridge';

test('outside the shell every command is null, events are silent, calendar adds fail politely', async () => {
  expect(inShell).toBe(false);
  expect(await invokeSafe('check_update')).toBeNull();
  expect(await invokeSafe('set_hit_rect', { width: 1, height: 1 })).toBeNull();
  const unlisten = await listenSafe('notch-hover', () => {
    throw new Error('never called');
  });
  expect(() => unlisten()).not.toThrow();
  await expect(addCalendarSource({ name: 'x', url: 'https://x', color: 'blue' })).rejects.toThrow("Couldn't add that calendar.");
});
