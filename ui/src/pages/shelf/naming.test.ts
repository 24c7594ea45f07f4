import { describe, expect, test } from 'vitest';
import { entryName, isGenericName, validExtension } from './naming';

// Test files run in America/New_York.
const at = new Date(2026, 2, 3, 14, 5, 9);

describe('generic names', () => {
  test.each([
    ['untitled (3).txt', true],
    ['Pasted Image.png', true],
    ['no_name', true],
    ['.png', true],
    ['', true],
    ['.', true],
    ['Unnamed-document-2.pdf', true],
    ['blob', true],
    ['.notes.txt', false],
    ['photo album.jpg', false],
    ['IMG_2041.JPG', false],
    ['images.png', false],
  ])('%j → %s', (name, generic) => {
    expect(isGenericName(name)).toBe(generic);
  });
});

test.each([
  ['a.PNG', 'png'],
  ['a.toolongext', null],
  ['a.p-g', null],
  ['a.', null],
  ['.png', null],
  ['archive.tar.gz', 'gz'],
])('valid extension of %j is %j', (name, ext) => {
  expect(validExtension(name)).toBe(ext);
});

describe('naming rule', () => {
  test('a real name is kept, also from a path and when another entry has it', () => {
    expect(entryName('C:\\Users\\me\\IMG_2041.JPG', ['IMG_2041.JPG'], at)).toBe('IMG_2041.JPG');
  });

  test('a generic name gets the dated stem, then -2, -3 … among names in use (any case)', () => {
    expect(entryName('/tmp/image.png', [], at)).toBe('Quorvel 2026-03-03 14-05-09.png');
    expect(entryName('/tmp/image.png', ['quorvel 2026-03-03 14-05-09.PNG'], at)).toBe('Quorvel 2026-03-03 14-05-09-2.png');
  });

  test('the extension comes from the MIME type when the name has none', () => {
    expect(entryName('blob', [], at, 'image/jpeg')).toBe('Quorvel 2026-03-03 14-05-09.jpg');
    expect(entryName('untitled.toolongext', [], at)).toBe('Quorvel 2026-03-03 14-05-09');
  });

  test('after fifty taken candidates the stem carries the Unix milliseconds', () => {
    const stem = 'Quorvel 2026-03-03 14-05-09';
    const taken = [`${stem}.png`, ...Array.from({ length: 49 }, (_, i) => `${stem}-${i + 2}.png`)];
    expect(entryName('image.png', taken.slice(0, 49), at)).toBe(`${stem}-50.png`);
    expect(entryName('image.png', taken, at)).toBe(`${stem}-${at.getTime()}.png`);
  });

  test('a name the rule produced comes out unchanged', () => {
    expect(entryName('Quorvel 2026-03-03 14-05-09-2.png', [], new Date(0))).toBe('Quorvel 2026-03-03 14-05-09-2.png');
  });
});
