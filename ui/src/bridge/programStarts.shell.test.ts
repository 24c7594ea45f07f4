import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { openDownload } from '../components/expanded/UpdateBar';
import { openFeedback } from '../pages/settings/SettingsIndex';
import { flush, reject, warmBridge } from '../test/FakeHost';
import { invokeChecked, invokeSafe, onProgramStarted, type CommandName } from './bridge';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

const started = vi.fn();
let stop: () => void = () => {};
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  started.mockClear();
  stop = onProgramStarted(started);
});
afterEach(() => {
  stop();
  vi.restoreAllMocks();
});

test.each<[string, CommandName, Record<string, unknown>, unknown, boolean]>([
  ['a link opened', 'open_url', { url: 'https://example.org' }, true, true],
  ['a link the host could not open', 'open_url', { url: 'https://example.org' }, false, false],
  ['a link refused', 'open_url', { url: 'file:///etc' }, reject('That address is not allowed.'), false],
  ['a link left unanswered', 'open_url', { url: 'https://example.org' }, undefined, false],
  ['a meeting joined', 'open_meeting', { url: 'https://zoom.us/j/1' }, true, true],
  ['a file shown in its folder', 'reveal_file', { path: '/tmp/a.png' }, true, true],
  ['the screenshot tool started', 'quick_action', { action: 'screenshot' }, true, true],
  // "mute" answers the new state: true is "muted", no program.
  ['the sound muted', 'quick_action', { action: 'mute' }, true, false],
  ['the session locked', 'quick_action', { action: 'lock' }, true, false],
  ['the machine put to sleep', 'quick_action', { action: 'sleep' }, true, false],
  ['the microphone toggled', 'toggle_mic', {}, true, false],
  ['a text copied', 'clipboard_write', { text: 'x' }, true, false],
])('%s: the panel gives way: %s', async (_, name, args, answer, givesWay) => {
  if (answer !== undefined) host.answer(name, answer);
  await (invokeSafe as (n: CommandName, a: Record<string, unknown>) => Promise<unknown>)(name, args);
  await (invokeChecked as (n: CommandName, a: Record<string, unknown>) => Promise<unknown>)(name, args).catch(() => null);
  expect(started).toHaveBeenCalledTimes(givesWay ? 2 : 0);
});

test.each([
  ['the update download', () => openDownload('https://updates.example/download/quorvel.deb')],
  ['the feedback page', () => openFeedback()],
])('%s opens in the page when the host cannot, and the panel gives way either way', async (_, open) => {
  const page = vi.spyOn(window, 'open').mockReturnValue(null);
  host.answer('open_url', true);
  await open();
  await flush();
  expect(page).not.toHaveBeenCalled();
  expect(started).toHaveBeenCalledTimes(1);

  host.answer('open_url', false);
  await open();
  await flush();
  expect(page).toHaveBeenCalledWith(host.callsOf('open_url')[1]!.url, '_blank', 'noopener,noreferrer');
  expect(started).toHaveBeenCalledTimes(2);
});
