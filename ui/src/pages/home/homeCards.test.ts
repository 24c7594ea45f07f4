import { describe, expect, test } from 'vitest';
import { DEFAULT_STATS, type NextEvent } from '../../holders/types';
import { focusCard, joinButton, noticesCard, playingCard, systemCard, upNextCard, weatherCard, type HomeWeather } from './homeCards';

const W: HomeWeather = { temperature: 21.4, condition: 'Clear', location: 'Oslo', available: true, today: { min: 14, max: 22 } };

describe('weather card', () => {
  test.each([
    [W, { label: 'Oslo', value: '21°', hint: 'Clear', delta: { dir: 'up', text: '3° vs day' } }],
    [{ ...W, temperature: 16.6 }, { value: '17°', delta: { dir: 'down', text: '1° vs day' } }],
  ])('%#', (w, want) => expect(weatherCard(w)).toMatchObject(want));

  test.each([
    [{ ...W, temperature: 18.4 }, {}],
    [{ ...W, today: { min: null, max: 22 } }, {}],
    [{ ...W, today: null }, {}],
    [{ ...W, location: null, temperature: null, available: false }, { label: 'Weather', value: '--', hint: 'Unavailable' }],
  ])('no delta %#', (w, want) => {
    const card = weatherCard(w);
    expect(card).toMatchObject(want);
    expect(card.delta).toBeUndefined();
  });
});

const NP = { isPlaying: true, title: 'Song', artist: 'Band', album: null, artworkUrl: null, position: null, duration: null, source: 'Spotify', volume: null, canNext: false, canPrevious: false, capturedAt: 0 };

test.each([
  [NP, { value: 'Song', hint: 'Band', tone: 'nav' }],
  [{ ...NP, artist: null }, { hint: 'Spotify' }],
  [{ ...NP, isPlaying: false }, { value: 'Nothing playing', hint: 'Play something to see it here', tone: 'neutral' }],
  [{ ...NP, title: '' }, { value: 'Nothing playing' }],
  [null, { value: 'Nothing playing' }],
])('now playing %#', (np, want) => expect(playingCard(np)).toMatchObject(want));

test.each([
  [{ cpu: 23.4, ram: 61.5 }, { value: '23%', hint: 'CPU · 62% memory', tone: 'info' }],
  [{ cpu: 90 }, { tone: 'warn' }],
  [{ cpu: 10, disk: 95 }, { tone: 'warn' }],
  [{ ram: Number.NaN }, { hint: 'CPU' }],
])('system %j', (s, want) => expect(systemCard({ ...DEFAULT_STATS, ...s })).toMatchObject(want));

const EV: NextEvent = { title: 'Standup', start: new Date(2026, 2, 7, 9, 30).getTime(), inMinutes: 25, live: false, join: { url: 'https://meet.example/x', label: 'Teams' } };

test('up next, join button, notices and focus', () => {
  expect(upNextCard(null)).toMatchObject({ value: 'Free', hint: 'No more events today', tone: 'info' });
  expect(upNextCard(EV)).toMatchObject({ value: 'Standup', hint: '9:30 AM · in 25 min', tone: 'info' });
  expect(upNextCard({ ...EV, live: true }).tone).toBe('warn');
  expect(joinButton(EV)).toEqual({ url: 'https://meet.example/x', text: 'Join Teams', tooltip: 'Join Teams', hot: false });
  expect(joinButton({ ...EV, inMinutes: 10, join: { url: 'u', label: null } })).toEqual({ url: 'u', text: 'Join ', tooltip: 'Join meeting', hot: true });
  expect(joinButton({ ...EV, join: null })).toBeNull();
  expect(noticesCard(3)).toEqual({ label: 'Notifications', value: '3', hint: 'Unread', tone: 'warn' });
  expect(noticesCard(0)).toMatchObject({ hint: 'All caught up', tone: 'money' });
  expect(focusCard(true, 1499)).toMatchObject({ value: '24:59', hint: 'Running', tone: 'warn' });
  expect(focusCard(false, 1500)).toMatchObject({ value: '25:00', hint: 'Tap to start a session', tone: 'neutral' });
});
