import { describe, expect, test } from 'vitest';
import { ageLabel, displayKind, isImageReference, matching, previewText } from './clipText';

describe('image references', () => {
  test.each([
    ['data:image/png;base64,AAAA', true],
    ['https://example.com/a/cat.PNG', true],
    ['https://example.com/cat.jpeg?w=200&h=1', true],
    ['https://example.com/cat.png is cute', false],
    ['C:\\Users\\me\\Pictures\\shot.webp', true],
    ['/home/me/photo.avif', true],
    ['https://example.com/page', false],
    ['notes.txt', false],
  ])('%s → %s', (text, expected) => {
    expect(isImageReference(text)).toBe(expected);
  });
});

test.each([
  [{ kind: 'link', text: 'https://x.org/pic.png' }, 'link'],
  [{ kind: 'code', text: '/tmp/a.png' }, 'image'],
  [{ kind: 'code', text: 'a { b: c; }' }, 'code'],
  [{ kind: 'text', text: 'hello' }, 'text'],
])('display kind of %o is %s', (entry, kind) => {
  expect(displayKind(entry)).toBe(kind);
});

describe('preview', () => {
  const long = 'x'.repeat(60) + ' ' + 'y'.repeat(59);
  test.each([
    ['  a \n\n b\t c ', 'a b c'],
    ['   ', ''],
    ['data:image/svg+xml;base64,AAA', 'Image · SVG+XML preview'],
    ['https://x.org/a/b/cat.png', 'Image · cat.png'],
    [`/p/${'n'.repeat(50)}.png`, `Image · ${'n'.repeat(45)}…`],
    ['a'.repeat(120), 'a'.repeat(120)],
    ['a'.repeat(121), `${'a'.repeat(120)}…`],
    [`${long} zzz`, `${long}…`],
  ])('%j → %j', (text, expected) => {
    expect(previewText(text)).toBe(expected);
  });
});

test.each([
  [20_000, 'now'],
  [90_000, '2m ago'],
  [90 * 60_000, '2h ago'],
  [36 * 3_600_000, '2d ago'],
  [-5_000, 'now'],
])('an entry %i ms old reads %s', (age, label) => {
  expect(ageLabel(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(label);
});

test('search is a case-insensitive substring test over the full text, at most 20 shown', () => {
  const items = [
    { id: 1, text: 'Read the README first', kind: 'text' },
    { id: 2, text: 'nothing', kind: 'text' },
    ...Array.from({ length: 30 }, (_, i) => ({ id: 10 + i, text: `ad ${i}`, kind: 'text' })),
  ];
  expect(matching(items, 'EADM').map((e) => e.id)).toEqual([1]);
  expect(matching(items, 'ad').length).toBe(20);
  expect(matching(items, ' ').length).toBe(20);
});
