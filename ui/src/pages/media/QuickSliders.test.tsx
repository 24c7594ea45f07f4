import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import { mergeQuick, QUICK_POLL_MS, QuickSliders } from './QuickSliders';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

const volume = () => screen.getByRole('slider', { name: 'Volume' }) as HTMLInputElement;
const brightness = () => screen.getByRole('slider', { name: 'Brightness' }) as HTMLInputElement;

describe('quick sliders', () => {
  test('a held slider keeps its value while the other follows the poll; mute is always taken', () => {
    const shown = { volume: 30, muted: false, brightness: 80 };
    const polled = { volume: 60, muted: true, brightness: 20 };
    expect(mergeQuick(shown, polled, { volume: false, brightness: true })).toEqual({ volume: 60, muted: true, brightness: 80 });
    expect(mergeQuick(shown, polled, { volume: true, brightness: false })).toEqual({ volume: 30, muted: true, brightness: 20 });
    // An unchanged reading keeps the shown state itself, so nothing renders again.
    expect(mergeQuick(shown, { ...shown }, { volume: false, brightness: false })).toBe(shown);
  });

  test('without an answer both sliders are disabled with their reasons', async () => {
    render(<QuickSliders />);
    await act(flush);
    expect(volume().disabled).toBe(true);
    expect(brightness().disabled).toBe(true);
    expect(volume().closest('.quick-slider')!.getAttribute('title')).toBe('No sound output');
    expect(brightness().closest('.quick-slider')!.getAttribute('title')).toBe("Brightness isn't adjustable on this display");
  });

  test('moving the volume while muted unmutes at once; the mute button toggles and polls again', async () => {
    vi.useFakeTimers();
    host.answer('quick_state', { volume: 40, muted: true, brightness: 70 });
    render(<QuickSliders />);
    await act(flush);
    expect(volume().value).toBe('0');
    expect(screen.getByRole('button', { name: 'Unmute' })).toBeTruthy();
    fireEvent.change(volume(), { target: { value: '55' } });
    expect(volume().value).toBe('55');
    expect(screen.getByRole('button', { name: 'Mute' })).toBeTruthy();
    fireEvent.change(brightness(), { target: { value: '33' } });
    await act(flush);
    expect(host.callsOf('set_system_volume')).toEqual([{ level: 55 }]);
    expect(host.callsOf('set_brightness')).toEqual([{ level: 33 }]);

    fireEvent.pointerDown(brightness());
    await act(async () => void (await vi.advanceTimersByTimeAsync(QUICK_POLL_MS)));
    expect(brightness().value).toBe('33');
    expect(volume().value).toBe('0');
    fireEvent.pointerUp(brightness());

    const before = host.callsOf('quick_state').length;
    fireEvent.click(screen.getByRole('button', { name: 'Unmute' }));
    await act(flush);
    expect(host.callsOf('toggle_system_mute')).toHaveLength(1);
    expect(host.callsOf('quick_state').length).toBe(before + 1);
    vi.useRealTimers();
  });
});
