import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings, type NotchSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';
import { useMuteState } from '../../holders/quick';
import { EMPTY_HOLDERS } from '../../holders/types';
import { PanelContext, type PanelState } from '../../components/PanelContext';
import { QuickStrip } from './QuickStrip';
import { DeckQuick } from './DeckQuick';

/** Just enough of the panel for the quick controls, so fake time does not drive the whole notch. */
function renderInPanel(node: React.ReactNode) {
  const dismiss = vi.fn();
  const panel = {
    holders: EMPTY_HOLDERS,
    dismiss,
    navigation: { page: 'home', go: vi.fn() },
  } as unknown as PanelState;
  render(<PanelContext.Provider value={panel}>{node}</PanelContext.Provider>);
  return { dismiss };
}

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

async function openPanel(look: NotchSettings['look'] = 'classic') {
  render(<App initialSettings={{ ...defaultSettings(), look }} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  await screen.findByRole('button', { name: look === 'deck' ? 'Mute sound' : 'Lock' });
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());
afterEach(() => vi.useRealTimers());

test('strip: Lock asks first; No runs nothing; the question closes itself after 8 s; Yes locks', async () => {
  vi.useFakeTimers();
  renderInPanel(<QuickStrip />);
  fireEvent.click(screen.getByRole('button', { name: 'Lock' }));
  expect(screen.getByRole('alertdialog').textContent).toContain('Lock this PC now?');
  fireEvent.click(screen.getByRole('button', { name: 'Sleep' }));
  expect(screen.getByRole('alertdialog').textContent).toContain('Put this PC to sleep now?');
  fireEvent.click(screen.getByRole('button', { name: 'No' }));
  expect(screen.queryByRole('alertdialog')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Lock' }));
  await advance(8000);
  expect(screen.queryByRole('alertdialog')).toBeNull();
  expect(host.callsOf('quick_action')).toEqual([]);
  fireEvent.click(screen.getByRole('button', { name: 'Lock' }));
  fireEvent.click(screen.getByRole('button', { name: 'Yes' }));
  await act(flush);
  expect(host.callsOf('quick_action')).toEqual([{ action: 'lock' }]);
});

test('strip: Screenshot closes the panel and starts the capture 280 ms later', async () => {
  vi.useFakeTimers();
  const { dismiss } = renderInPanel(<QuickStrip />);
  fireEvent.click(screen.getByRole('button', { name: 'Screenshot' }));
  expect(dismiss).toHaveBeenCalledOnce();
  await advance(279);
  expect(host.callsOf('quick_action')).toEqual([]);
  await advance(1);
  expect(host.callsOf('quick_action')).toEqual([{ action: 'screenshot' }]);
});

test('mute state is read at mount and every 1.5 s; a null read keeps the last value', async () => {
  vi.useFakeTimers();
  host.answer('speaker_muted', true).answer('mic_muted', true);
  const { result } = renderHook(() => useMuteState());
  await act(flush);
  expect([result.current.speakerMuted, result.current.micMuted]).toEqual([true, true]);
  host.answer('speaker_muted', null).answer('mic_muted', false);
  await advance(1499);
  expect(host.callsOf('mic_muted')).toHaveLength(1);
  await advance(1);
  expect(host.callsOf('mic_muted')).toHaveLength(2);
  expect([result.current.speakerMuted, result.current.micMuted]).toEqual([true, false]);
});

test('the strip toggles take the host replies', async () => {
  host.answer('speaker_muted', false).answer('mic_muted', true);
  await openPanel();
  expect(screen.getByRole('button', { name: 'Unmute microphone' }).getAttribute('aria-pressed')).toBe('true');
  const strip = within(screen.getByRole('group', { name: 'Quick actions' }));
  // The host reads as a real one would after the toggles, so a poll that lands meanwhile (a slow
  // machine takes more than its 1.5 s) agrees with the replies.
  host.answer('quick_action', true).answer('toggle_mic', null).answer('speaker_muted', true);
  fireEvent.click(strip.getByRole('button', { name: 'Mute' }));
  fireEvent.click(strip.getByRole('button', { name: 'Unmute microphone' }));
  await act(flush);
  expect(host.callsOf('quick_action')).toEqual([{ action: 'mute' }]);
  expect(strip.getByRole('button', { name: 'Unmute' }).getAttribute('aria-pressed')).toBe('true');
  // A failed microphone toggle keeps the last known state.
  expect(strip.getByRole('button', { name: 'Unmute microphone' })).toBeTruthy();
});

test('strip tool buttons open their tools', async () => {
  await openPanel();
  fireEvent.click(screen.getByRole('button', { name: 'Devices' }));
  expect(document.querySelector('.chrome-title span')!.textContent).toBe('Devices');
  expect(screen.getByRole('button', { name: 'Devices' }).getAttribute('aria-current')).toBe('page');
});

test('deck: Lock arms on the first press, locks on the second, and forgets after 3 s', async () => {
  vi.useFakeTimers();
  renderInPanel(<DeckQuick />);
  const lock = () => screen.getByRole('button', { name: /^(Lock|Confirm lock)$/ });
  fireEvent.click(lock());
  expect(lock().textContent).toBe('Confirm lock');
  expect(document.querySelector('.deck-quick-hint')!.textContent).toBe('Press again to lock');
  await advance(3000);
  expect(lock().textContent).toBe('Lock');
  fireEvent.click(lock());
  fireEvent.click(screen.getByRole('button', { name: 'Sleep' }));
  expect(document.querySelector('.deck-quick-hint')!.textContent).toBe('Press again to sleep');
  fireEvent.click(screen.getByRole('button', { name: 'Confirm sleep' }));
  await act(flush);
  expect(host.callsOf('quick_action')).toEqual([{ action: 'sleep' }]);
  expect(document.querySelector('.deck-quick-hint')!.textContent).toBe('');
});
