import { expect, test } from 'vitest';
import { addRecent, deckSearch } from './deckSearch';
import { trayList } from './navigation';

const all = trayList([], [], 'deck');
const labels = { focusRunning: false, speakerMuted: false, micMuted: false };
const search = (q: string, opts = labels) => deckSearch(q, all, opts).map((r) => [r.label, r.hint, r.score]);

test.each([
  ['cal', [['Calendar', 'Tool', 0], ['Calendars', 'Setting', 0.5]]],
  [' TIM ', [['Clock', 'Tool', 2], ['Usage', 'Tool', 2], ['Start focus', 'Action', 2.25]]],
  ['mu', [['Mute sound', 'Action', 0.25], ['Mute microphone', 'Action', 0.25], ['Media', 'Tool', 2]]],
  ['s', [['System', 'Tool', 0], ['Scratchpad', 'Tool', 0], ['Shortcuts', 'Tool', 0], ['Settings', 'Tool', 0],
    ['Start focus', 'Action', 0.25], ['Screenshot', 'Action', 0.25], ['Startup', 'Setting', 0.5]]],
  ['tray', [['File Tray', 'Tool', 1]]],
  ['ndar', [['Calendar', 'Tool', 3], ['Calendars', 'Setting', 3.5]]],
  ['nd', []],
  ['zz', []],
  ['   ', []],
])('search %j', (q, expected) => {
  expect(search(q)).toEqual(expected);
});

test('action labels follow the current state', () => {
  expect(search('unmute', { focusRunning: true, speakerMuted: true, micMuted: true })).toEqual([
    ['Unmute sound', 'Action', 0.25], ['Unmute microphone', 'Action', 0.25],
  ]);
  expect(search('pause', { ...labels, focusRunning: true })).toEqual([['Pause focus', 'Action', 0.25]]);
});

test('only tools of the tray are candidates', () => {
  const classic = trayList([], [], 'classic');
  expect(deckSearch('cam', classic, labels).map((r) => r.label)).toEqual([]);
});

test('recent tabs keep the last three, without repeats', () => {
  let r: string[] = [];
  for (const id of ['media', 'weather', 'media', 'notes', 'files']) r = addRecent(r, id);
  expect(r).toEqual(['weather', 'notes', 'files']);
});
