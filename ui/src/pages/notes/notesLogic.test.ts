import { expect, test } from 'vitest';
import { addNote } from '../../holders/notes';
import { loadHabits } from './habits';
import { countLabel, savedLabel } from './scratchpad';
import { textDragData } from './textDrag';

test('adding moves an equal note to the top and keeps eight', () => {
  const list = ['h', 'g', 'f', 'e', 'd', 'c', 'b', 'a'];
  expect(addNote(list, '  d ')).toEqual(['d', 'h', 'g', 'f', 'e', 'c', 'b', 'a']);
  expect(addNote(list, 'i')).toEqual(['i', 'h', 'g', 'f', 'e', 'd', 'c', 'b']);
  expect(addNote(list, '   ')).toBe(list);
});

test.each([
  [{ on: true, dots: [true] }, { on: true, dots: [true, false, false, false, false, false, false] }],
  [{ on: 1, dots: [1, 0, 0, 0, 0, 0, 0, 1, 1] }, { on: true, dots: [true, false, false, false, false, false, false] }],
  [[], { on: false, dots: Array(7).fill(false) }],
  [null, { on: false, dots: Array(7).fill(false) }],
  ['x', { on: false, dots: Array(7).fill(false) }],
])('habits %j load as %j', (raw, want) => expect(loadHabits(raw)).toEqual(want));

test.each([
  [true, 0, 0, 'Pinned to notch'],
  [false, null, 0, 'Not pinned – open this tab to read it'],
  [false, 1000, 5400, 'Saved just now'],
  [false, 1000, 6000, 'Saved 5 sec ago'],
  [false, 0, 59_400, 'Saved 59 sec ago'],
  [false, 0, 150_000, 'Saved 3 min ago'],
  [false, 10_000, 0, 'Saved just now'],
])('foot: pinned %s, saved %s, now %d', (pinned, at, now, text) => expect(savedLabel(pinned, at, now)).toBe(text));

test.each([
  ['  hello   world  ', '2w · 17c'],
  ['', '0w · 0c'],
  [' \n ', '0w · 3c'],
])('count of %j', (text, label) => expect(countLabel(text)).toBe(label));

test.each([
  ['www.example.com', { 'text/plain': 'www.example.com', 'text/uri-list': 'https://www.example.com' }],
  [' HTTPS://a.b/c ', { 'text/plain': 'HTTPS://a.b/c', 'text/uri-list': 'HTTPS://a.b/c' }],
  ['see www.example.com', { 'text/plain': 'see www.example.com' }],
  ['www.', { 'text/plain': 'www.' }],
])('drag data of %j', (text, data) => expect(textDragData(text)).toEqual(data));
