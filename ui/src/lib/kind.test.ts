import { describe, expect, test } from 'vitest';
import { collapsedKind, meetingInWindow, type KindInput } from './kind';
import { DEFAULT_LIVE } from './settings';

const NOW = 1_800_000_000_000;
const base: KindInput = {
  now: NOW, open: false, live: DEFAULT_LIVE, osdAt: null, timerRunning: false, stopwatchRunning: false,
  toast: null, meeting: null, musicTitle: null, playing: false,
};
const kind = (p: Partial<KindInput>) => collapsedKind({ ...base, ...p });
const music = { playing: true, musicTitle: 'Song' };
const soon = { start: NOW + 5 * 60_000, live: false, minutesToStart: 5 };

describe('collapsed kind', () => {
  test('priority from the indicator down to idle', () => {
    const all: Partial<KindInput> = {
      live: { ...DEFAULT_LIVE, osd: true }, osdAt: NOW - 100, timerRunning: true, stopwatchRunning: true,
      toast: { motion: null }, meeting: soon, ...music,
    };
    expect(kind(all)).toBe('osd');
    expect(kind({ ...all, osdAt: null })).toBe('timer');
    expect(kind({ ...all, osdAt: null, timerRunning: false })).toBe('stopwatch');
    expect(kind({ ...all, osdAt: null, timerRunning: false, stopwatchRunning: false })).toBe('notice');
    expect(kind({ ...all, osdAt: null, timerRunning: false, stopwatchRunning: false, toast: null })).toBe('meeting');
    expect(kind(music)).toBe('music');
    expect(kind({})).toBe('idle');
  });

  test.each([
    ['indicator older than 1600 ms', { live: { ...DEFAULT_LIVE, osd: true }, osdAt: NOW - 1600 }, 'idle'],
    ['indicator with the panel open', { live: { ...DEFAULT_LIVE, osd: true }, osdAt: NOW - 10, open: true }, 'idle'],
    ['indicator with the activity off', { osdAt: NOW - 10 }, 'idle'],
    ['timer activity off leaves music', { timerRunning: true, live: { ...DEFAULT_LIVE, timer: false }, ...music }, 'music'],
    ['toast with the notification activity off', { toast: {}, live: { ...DEFAULT_LIVE, notification: false } }, 'idle'],
    ['banner with a motion shows anyway', { toast: { motion: 'pulse' }, live: { ...DEFAULT_LIVE, notification: false } }, 'notice'],
    ['toast while the panel is open', { toast: {}, open: true }, 'idle'],
    ['music without a title', { playing: true, musicTitle: '' }, 'idle'],
    ['paused music', { playing: false, musicTitle: 'Song' }, 'idle'],
    ['meeting activity off', { meeting: soon, live: { ...DEFAULT_LIVE, meeting: false } }, 'idle'],
  ] as [string, Partial<KindInput>, string][])('%s', (_name, input, expected) => {
    expect(kind(input)).toBe(expected);
  });
});

test.each([
  ['started 9 minutes ago', { start: NOW - 9 * 60_000, live: true, minutesToStart: -9 }, true],
  ['started exactly 10 minutes ago', { start: NOW - 10 * 60_000, live: true, minutesToStart: -10 }, false],
  ['10 minutes away', { start: NOW + 10 * 60_000, live: false, minutesToStart: 10 }, true],
  ['11 minutes away', { start: NOW + 11 * 60_000, live: false, minutesToStart: 11 }, false],
])('meeting window: %s', (_name, m, shows) => {
  expect(meetingInWindow(m, NOW)).toBe(shows);
});
