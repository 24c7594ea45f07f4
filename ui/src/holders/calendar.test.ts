import { act, renderHook } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import {
  CALENDAR_CHANGED, entryEnd, entryStart, meetingReminder, parseTime, RELOAD_MS, timeRangeLabel, upNext, useCalendar,
  type CalendarEntry,
} from './calendar';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

// Tests run in America/New_York; 2026-03-07 is a Saturday.
const at = (hhmm: string, day = '2026-03-07'): number => new Date(`${day}T${hhmm}:00`).getTime();
const NOW = at('10:00');

const entry = (over: Partial<CalendarEntry> = {}): CalendarEntry => ({
  id: 'e1', title: 'Standup', day: '2026-03-07', minutes: 600, start: null, end: null, allDay: false, color: 'blue',
  location: null, joinUrl: null, joinLabel: null, sourceName: null, readOnly: false, ...over,
});

describe('entry timing', () => {
  test('start and end come from the record, else from day and minutes with 30 minutes length', () => {
    expect(entryStart(entry({ minutes: 570 }), NOW)).toBe(at('09:30'));
    expect(entryEnd(entry({ minutes: 570 }), NOW)).toBe(at('10:00'));
    expect(entryStart(entry({ start: 5, end: 9 }), NOW)).toBe(5);
    expect(entryEnd(entry({ start: 5, end: 9 }), NOW)).toBe(9);
    expect(entryStart(entry({ day: '', minutes: 61 }), NOW)).toBe(at('01:01'));
  });

  test.each([
    ['all day', entry({ allDay: true }), 'All day'],
    ['no length', entry({ start: at('09:00'), end: at('09:00') }), '9:00 AM'],
    ['same meridiem', entry({ start: at('09:00'), end: at('09:30') }), '9:00 – 9:30 AM'],
    ['across noon', entry({ start: at('11:30'), end: at('13:00') }), '11:30 AM – 1:00 PM'],
    ['local event', entry({ minutes: 1410 }), '11:30 PM – 12:00 AM'],
  ])('time range, %s: %s', (_n, e, label) => {
    expect(timeRangeLabel(e, NOW)).toBe(label);
  });

  test.each([
    ['7:05', 425], ['07:05', 425], [' 23:59 ', 1439], ['0:00', 0], ['7:5', null], ['24:00', null], ['12:60', null],
    ['123:00', null], ['', null], ['7.05', null],
  ])('time %j parses to %s', (text, minutes) => {
    expect(parseTime(text)).toBe(minutes);
  });
});

describe('up next', () => {
  test('picks today\'s earliest timed entry that has not ended; all-day and other days never count', () => {
    const list = [
      entry({ id: 'allday', allDay: true }),
      entry({ id: 'tomorrow', day: '2026-03-08', minutes: 0 }),
      entry({ id: 'ended', start: at('09:00'), end: NOW }),
      entry({ id: 'later', minutes: 660 }),
      entry({ id: 'soon', start: at('10:30'), end: at('11:00') }),
      entry({ id: 'soon-too', start: at('10:30'), end: at('11:00') }),
    ];
    const n = upNext(list, NOW)!;
    expect(n.event?.id).toBe('soon');
    expect(n).toMatchObject({ inMinutes: 30, live: false, start: at('10:30') });
    expect(upNext([entry({ id: 'allday', allDay: true })], NOW)).toBeNull();
  });

  test('an entry starting exactly now is live; 30 seconds ahead is "in 1 min"', () => {
    expect(upNext([entry({ start: NOW, end: NOW + 60_000 })], NOW)).toMatchObject({ live: true, inMinutes: 0 });
    expect(upNext([entry({ start: NOW + 30_000, end: NOW + 60_000 })], NOW)).toMatchObject({ live: false, inMinutes: 1 });
  });

  test('the reminder fires once a minute ahead for a meeting with a join link', () => {
    const posted = new Set<string>();
    const meeting = entry({ id: 'm', title: 'Sync', start: NOW + 30_000, end: NOW + 1_800_000, joinUrl: 'https://zoom.us/j/1', joinLabel: 'Zoom' });
    const next = upNext([meeting], NOW);
    expect(meetingReminder(next, posted)).toEqual({ id: `meeting-m:${NOW + 30_000}`, app: 'Zoom meeting', body: 'Sync starts in 1 min' });
    expect(meetingReminder(upNext([meeting], NOW + 1000), posted)).toBeNull();
    expect(meetingReminder(upNext([{ ...meeting, id: 'n', joinLabel: null }], NOW), posted)?.app).toBe('Meeting');
    expect(meetingReminder(upNext([{ ...meeting, id: 'x', joinUrl: null }], NOW), posted)).toBeNull();
    expect(meetingReminder(upNext([{ ...meeting, id: 'y', start: NOW + 61_000 }], NOW), posted)).toBeNull();
    expect(meetingReminder(upNext([{ ...meeting, id: 'z', start: NOW }], NOW), posted)).toBeNull();
  });
});

describe('calendar holder', () => {
  beforeAll(() => warmBridge(host));
  beforeEach(() => host.reset());

  test('loads at start, every minute, on the host event and on the page event; adds and removes then reload', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    host.answer('calendar_list', [{ ...entry(), day: '' }]);
    const { result, unmount } = renderHook(() => useCalendar());
    await act(flush);
    expect(result.current.entries[0]!.day).not.toBe('');
    expect(host.callsOf('calendar_list')).toHaveLength(1);
    await act(async () => void vi.advanceTimersByTime(RELOAD_MS));
    act(() => host.emit('calendar-updated', null));
    act(() => void window.dispatchEvent(new Event(CALENDAR_CHANGED)));
    await act(flush);
    expect(host.callsOf('calendar_list')).toHaveLength(4);

    await act(() => result.current.add('  Lunch ', 720, '2026-03-09'));
    await act(() => result.current.add('   ', 720));
    await act(() => result.current.remove('e1'));
    expect(host.callsOf('calendar_add')).toEqual([{ title: 'Lunch', minutes: 720, day: '2026-03-09' }]);
    expect(host.callsOf('calendar_remove')).toEqual([{ id: 'e1' }]);
    expect(host.callsOf('calendar_list')).toHaveLength(7);

    host.answer('calendar_list', null);
    act(() => host.emit('calendar-updated', null));
    await act(flush);
    expect(result.current.entries).toEqual([]);
    unmount();
    window.dispatchEvent(new Event(CALENDAR_CHANGED));
    await flush();
    expect(host.callsOf('calendar_list')).toHaveLength(8);
    vi.useRealTimers();
  });
});
