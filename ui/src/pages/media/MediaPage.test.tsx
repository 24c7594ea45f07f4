import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { EMPTY_NOW_PLAYING } from '../../holders/media';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';
import { keySeekTarget } from './ProgressBar';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

// The panel and the page load lazily; loading them here keeps that cost out of the first test's time.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./MediaPage')]));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const SONG = {
  ...EMPTY_NOW_PLAYING, isPlaying: false, title: 'Song', artist: null, album: 'Album', source: 'Spotify.exe',
  position: 198, duration: 200, volume: 0.4, canNext: true, canPrevious: false, capturedAt: Date.now(),
};

async function openMedia() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  fireEvent.click(await screen.findByRole('button', { name: 'Media' }));
}

describe('progress keys', () => {
  test.each([
    ['ArrowRight', 198, 200], ['ArrowRight', 10, 15], ['ArrowLeft', 3, 0], ['ArrowLeft', 50, 45],
    ['Home', 50, 0], ['End', 50, 200], ['a', 50, null],
  ])('%s from %s seeks to %s', (key, position, target) => {
    expect(keySeekTarget(key, position, 200)).toBe(target);
  });
});

describe('media page', () => {
  test('with nothing playing it reads "Nothing playing", also for a playing record without a title', async () => {
    await openMedia();
    expect(await screen.findByText('Nothing playing', { selector: '.tool-pane .panel-empty' })).toBeTruthy();
    act(() => host.emit('media-update', { ...SONG, isPlaying: true, title: '' }));
    expect(screen.getByText('Nothing playing', { selector: '.tool-pane .panel-empty' })).toBeTruthy();
  });

  test('shows the track and sends transport, seek and volume actions', async () => {
    host.answer('now_playing', SONG);
    host.answer('media_queue', [
      { uri: 'u1', name: 'Song', artist: 'A', artworkUrl: null, current: true },
      { uri: 'u2', name: 'Other', artist: 'B', artworkUrl: null, current: false },
    ]);
    await openMedia();
    expect(await screen.findByRole('heading', { name: 'Song' })).toBeTruthy();
    expect(screen.getByText('Unknown artist')).toBeTruthy();
    expect(screen.getByText('Album · Spotify')).toBeTruthy();
    expect(screen.getByText('-0:02')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Previous track' })).toHaveProperty('disabled', true);

    const bar = screen.getByRole('slider', { name: 'Track position' });
    expect(bar.getAttribute('aria-valuetext')).toBe('3:18 of 3:20');
    fireEvent.keyDown(bar, { key: 'ArrowRight' });
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next track' }));
    fireEvent.change(screen.getByRole('slider', { name: 'Player volume' }), { target: { value: '70' } });
    fireEvent.click(screen.getByRole('button', { name: 'Spotify' }));
    await act(flush);
    expect(host.callsOf('media_control')).toEqual([
      { action: 'seek', value: 200 },
      { action: 'toggle', value: null },
      { action: 'next', value: null },
      { action: 'volume', value: 0.7 },
      { action: 'open', value: null },
    ]);
    expect(bar.getAttribute('aria-valuetext')).toBe('3:20 of 3:20');

    // jsdom lays the bar out 0 px wide, so the position follows the pointer's x as a fraction of 1 px.
    fireEvent.pointerDown(bar, { clientX: 0.25, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: 0.5, pointerId: 1 });
    expect(bar.getAttribute('aria-valuetext')).toBe('1:40 of 3:20');
    fireEvent.pointerUp(bar, { clientX: 0.5, pointerId: 1 });
    await act(flush);
    expect(host.callsOf('media_control').at(-1)).toEqual({ action: 'seek', value: 100 });

    const current = screen.getByText('Playing').closest('button')!;
    expect(current.className).toContain('is-now');
    expect(current).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByText('Other'));
    fireEvent.click(screen.getByText('Other'));
    await act(flush);
    expect(host.callsOf('media_play_track')).toEqual([{ uri: 'u2' }]);
  });

  test('without a duration the track ignores presses and reads "Live"', async () => {
    host.answer('now_playing', { ...SONG, duration: null });
    await openMedia();
    const bar = await screen.findByRole('slider', { name: 'Track position' });
    fireEvent.pointerDown(bar, { clientX: 10 });
    fireEvent.keyDown(bar, { key: 'End' });
    await act(flush);
    expect(host.callsOf('media_control')).toEqual([]);
    expect(screen.getByText('Live')).toBeTruthy();
    expect((bar.querySelector('.media-fill') as HTMLElement).style.width).toBe('0%');
    expect(await screen.findByText('No queue from Spotify')).toBeTruthy();
  });
});
