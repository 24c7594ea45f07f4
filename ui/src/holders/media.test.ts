import { act, renderHook } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import type { NowPlaying } from '../bridge/commands';
import { flush, warmBridge } from '../test/FakeHost';
import {
  EMPTY_NOW_PLAYING, livePosition, mediaAction, normaliseNowPlaying, progressPercent, setSeekListener, sourceLabel, useMedia,
} from './media';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

const track = (over: Partial<NowPlaying> = {}): NowPlaying => ({
  ...EMPTY_NOW_PLAYING, title: 'Song', isPlaying: true, position: 10, duration: 200, capturedAt: 1000, ...over,
});

describe('media record', () => {
  test.each([
    ['nothing', null],
    ['no title', { isPlaying: true, artist: 'x' }],
    ['an empty title while playing', { isPlaying: true, title: '' }],
  ])('%s normalises to the empty record', (_n, raw) => {
    expect(normaliseNowPlaying(raw)).toEqual(EMPTY_NOW_PLAYING);
  });

  test('absent keys of a received record read as empty', () => {
    expect(normaliseNowPlaying({ title: 'Song', isPlaying: true })).toEqual({ ...EMPTY_NOW_PLAYING, title: 'Song', isPlaying: true });
  });

  test.each([
    ['paused keeps its position', track({ isPlaying: false }), 5000, 10],
    ['playing advances from capture', track(), 3500, 12.5],
    ['playing stops at the duration', track({ position: 199 }), 10_000, 200],
    ['no duration: no cap', track({ duration: null }), 11_000, 20],
    ['a clock behind the capture does not go back', track(), 0, 10],
    ['no position', track({ position: null }), 5000, null],
  ])('live position: %s', (_n, np, now, expected) => {
    expect(livePosition(np, now)).toBe(expected);
  });

  test.each([
    [null, 100, 0], [50, null, 0], [50, 0, 0], [50, 200, 25], [250, 200, 100], [-1, 200, 0],
  ])('progress of %s over %s is %s %%', (p, d, pct) => {
    expect(progressPercent(p, d)).toBe(pct);
  });

  test.each([
    ['Spotify.exe', 'Spotify'],
    ['chrome', 'Chrome'],
    ['MSEdge', 'Edge'],
    ['Microsoft.MicrosoftEdge', 'Edge'],
    ['org.mozilla.firefox', 'Firefox'],
    ['VLC media player', 'VLC'],
    ['Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic', 'ZuneMusic'],
    ['C:\\Apps\\foobar2000\\', 'foobar2000'],
    [null, 'Now playing'],
    ['', 'Now playing'],
  ])('source %s is labelled %s', (source, label) => {
    expect(sourceLabel(source)).toBe(label);
  });

  test('unregistering an earlier seek listener leaves the current one in place', () => {
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = setSeekListener(first);
    const stopSecond = setSeekListener(second);
    stopFirst();
    mediaAction('seek', 30);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(30);
    stopSecond();
  });
});

describe('media holder', () => {
  beforeAll(() => warmBridge(host));
  beforeEach(() => host.reset());

  test('starts from now_playing, follows media-update, and jumps at once on a seek', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(10_000);
    host.answer('now_playing', track({ capturedAt: 10_000 }));
    const { result, unmount } = renderHook(() => useMedia());
    await act(flush);
    expect(result.current.title).toBe('Song');
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current.position).toBe(11);
    act(() => host.emit('media-update', track({ title: 'Next', position: 0, capturedAt: 11_000 })));
    expect(result.current).toMatchObject({ title: 'Next', position: 0 });
    act(() => mediaAction('seek', 120));
    expect(result.current.position).toBe(120);
    await act(flush);
    expect(host.callsOf('media_control')).toEqual([{ action: 'seek', value: 120 }]);
    act(() => host.emit('media-update', track({ title: '' })));
    expect(result.current.title).toBeNull();
    unmount();
    expect(host.listenerCount('media-update')).toBe(0);
    vi.useRealTimers();
  });
});
