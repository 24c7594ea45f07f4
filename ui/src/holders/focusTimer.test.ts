import { act, renderHook } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { focusNoticeBody, focusReducer, loadTotal, timerFill, useFocusTimer, type FocusState } from './focusTimer';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

describe('stored length', () => {
  test.each([
    [null, 1500], ['59', 1500], ['14401', 1500], ['abc', 1500], ['', 1500], ['60', 60], ['14400', 14400], ['899.6', 900],
  ])('%j loads as %d seconds', (raw, total) => expect(loadTotal(raw)).toBe(total));
});

describe('timer steps', () => {
  const s = (remaining: number, running: boolean, total = 1500): FocusState => ({ total, remaining, running });
  test.each([
    ['toggle at 0 starts a full run', s(0, false), { type: 'toggle' }, s(1500, true)],
    ['toggle pauses and keeps the time', s(900, true), { type: 'toggle' }, s(900, false)],
    ['reset stops and refills', s(900, true), { type: 'reset' }, s(1500, false)],
    ['preset sets both lengths and stops', s(900, true), { type: 'preset', minutes: 5 }, s(300, false, 300)],
    ['a preset below a minute is a minute', s(900, false), { type: 'preset', minutes: 0.2 }, s(60, false, 60)],
    ['tick counts down', s(10, true), { type: 'tick' }, s(9, true)],
    ['the last tick finishes', s(1, true), { type: 'tick' }, s(0, false)],
    ['a tick while paused does nothing', s(10, false), { type: 'tick' }, s(10, false)],
  ] as const)('%s', (_name, from, action, to) => expect(focusReducer(from, action)).toEqual(to));

  test.each([
    [1500, 1500, 96], [1500, 750, 50], [1500, 3, 4], [1500, 0, 100], [0, 5, 4],
  ])('bar of total %d with %d left is %d%%', (total, remaining, fill) => expect(timerFill(total, remaining)).toBeCloseTo(fill));
});

test.each([
  [[{ appName: 'Code', seconds: 420 }, { appName: 'Chrome', seconds: 180 }], 'Code 7m · Chrome 3m'],
  [[{ appName: 'A', seconds: 60 }, { appName: 'B', seconds: 0 }, { appName: 'C', seconds: 60 }, { appName: 'D', seconds: 60 }, { appName: 'E', seconds: 60 }], 'A 1m · C 1m · D 1m'],
  [[{ appName: 'A', seconds: 0 }], 'Session complete — nice work'],
  [[], 'Session complete — nice work'],
])('notice body of %j', (rows, body) => expect(focusNoticeBody(rows)).toBe(body));

describe('focus sessions', () => {
  test('a run opens a session, a pause closes it and posts the apps used', async () => {
    host.answer('usage_focus_begin', 7).answer('usage_focus_end', [{ appName: 'Code', seconds: 600 }, { appName: 'Slack', seconds: 30 }]);
    const notify = vi.fn();
    const { result } = renderHook(() => useFocusTimer(notify));
    act(() => result.current.toggle());
    await act(flush);
    expect(host.callsOf('usage_focus_begin')).toHaveLength(1);
    act(() => result.current.toggle());
    await act(flush);
    expect(host.callsOf('usage_focus_end')).toEqual([{ id: 7 }]);
    expect(notify).toHaveBeenCalledWith('Focus', 'Code 10m · Slack 30s');
  });

  test('a failed end still posts the plain notice; a run without an id posts none', async () => {
    host.answer('usage_focus_begin', 3);
    const notify = vi.fn();
    const { result } = renderHook(() => useFocusTimer(notify));
    act(() => result.current.toggle());
    await act(flush);
    act(() => result.current.reset());
    await act(flush);
    expect(notify).toHaveBeenCalledWith('Focus', 'Session complete — nice work');
    host.answer('usage_focus_begin', null);
    notify.mockClear();
    act(() => result.current.toggle());
    await act(flush);
    act(() => result.current.toggle());
    await act(flush);
    expect(notify).not.toHaveBeenCalled();
    expect(host.callsOf('usage_focus_end')).toEqual([{ id: 3 }]);
  });

  test('stopped before the id arrives: the late id is closed at once and no notice is posted', async () => {
    let answer!: (id: number) => void;
    host.answer('usage_focus_begin', () => new Promise((r) => (answer = r)));
    const notify = vi.fn();
    const { result } = renderHook(() => useFocusTimer(notify));
    act(() => result.current.toggle());
    act(() => result.current.toggle());
    await act(flush);
    expect(host.callsOf('usage_focus_end')).toEqual([]);
    await act(async () => answer(11));
    await act(flush);
    expect(host.callsOf('usage_focus_end')).toEqual([{ id: 11 }]);
    expect(notify).not.toHaveBeenCalled();
  });

  test('a run counts down each second to 0, stops and closes its session; the preset is stored', async () => {
    vi.useFakeTimers();
    host.answer('usage_focus_begin', 5);
    const notify = vi.fn();
    const { result } = renderHook(() => useFocusTimer(notify));
    act(() => result.current.preset(1));
    expect(window.localStorage.getItem('quorvel.timer.total')).toBe('60');
    act(() => result.current.toggle());
    await act(flush);
    act(() => void vi.advanceTimersByTime(30_000));
    expect(result.current.remaining).toBe(30);
    act(() => void vi.advanceTimersByTime(30_000));
    expect(result.current).toMatchObject({ remaining: 0, running: false });
    await act(flush);
    expect(host.callsOf('usage_focus_end')).toEqual([{ id: 5 }]);
    vi.useRealTimers();
  });
});
