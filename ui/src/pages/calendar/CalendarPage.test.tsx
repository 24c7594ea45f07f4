import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { dayKey } from '../../lib/format';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

// The panel and the page load lazily; loading them here keeps that cost out of the first test's time.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./CalendarPage')]));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

async function openCalendar() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  fireEvent.click(await screen.findByRole('button', { name: 'Calendar' }));
}

const today = () => dayKey(new Date());

describe('calendar page', () => {
  test('an empty day offers to add an event; the form adds it for the selected day', async () => {
    await openCalendar();
    expect(await screen.findByText('No events')).toBeTruthy();
    expect(screen.getByText('Today')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Connect Google or Outlook calendar' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Nothing scheduled. Add an event' }));
    const title = screen.getByPlaceholderText('Event title');
    expect(document.activeElement).toBe(title);
    fireEvent.change(screen.getByPlaceholderText('14:30'), { target: { value: '7:5' } });
    fireEvent.change(title, { target: { value: 'Dentist' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await act(flush);
    expect(host.callsOf('calendar_add')).toEqual([]);
    fireEvent.change(screen.getByPlaceholderText('14:30'), { target: { value: '7:05' } });
    host.answer('calendar_list', [
      { id: '1', title: 'Dentist', day: today(), minutes: 425, start: null, end: null, allDay: false, color: 'blue', location: 'Main St', joinUrl: null, joinLabel: null, sourceName: null, readOnly: false },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await act(flush);
    expect(host.callsOf('calendar_add')).toEqual([{ title: 'Dentist', minutes: 425, day: today() }]);
    expect(screen.queryByPlaceholderText('Event title')).toBeNull();
    expect(screen.getByText('1 event')).toBeTruthy();
    expect(screen.getByText('Main St')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove Dentist' }));
    await act(flush);
    expect(host.callsOf('calendar_remove')).toEqual([{ id: '1' }]);
  });

  test('subscribed entries join without a remove button and the foot manages calendars', async () => {
    host.answer('calendar_list', [
      { id: 's1', title: 'Review', day: today(), minutes: 1439, start: null, end: null, allDay: false, color: 'purple', location: 'Room', joinUrl: 'https://teams.microsoft.com/x', joinLabel: 'Teams', sourceName: 'Work', readOnly: true },
    ]);
    await openCalendar();
    const join = await screen.findByRole('button', { name: 'Join' });
    expect(join.getAttribute('title')).toBe('Join Teams');
    expect(screen.getByText('Work')).toBeTruthy();
    expect(screen.queryByText('Room')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Remove Review' })).toBeNull();
    fireEvent.click(join);
    await act(flush);
    expect(host.callsOf('open_meeting')).toEqual([{ url: 'https://teams.microsoft.com/x' }]);
    const cell = screen.getByRole('button', { name: `${new Date().getDate()}, 1 events` });
    expect(cell.className).toContain('is-today');
    fireEvent.click(screen.getByRole('button', { name: 'Manage calendars' }));
    expect(document.querySelector('[data-page="calendars"]')).not.toBeNull();
  });
});
