import { describe, expect, test } from 'vitest';
import { SHEET_TABLE } from 'virtual:emoji-sheet';
import { categories, DEFAULT_RECENT, emojiKey, emojiNames, hintText, loadRecent, pushRecent, RECENT_KEY, searchEmoji, sheetCell } from './emoji';

const cat = (id: string) => categories().find((c) => c.id === id)!.emoji;

test.each([
  ['©️', '00A9'],
  ['#️⃣', '0023-20E3'],
  ['😀', '1F600'],
  ['👨\u200d👩\u200d👧\u200d👦', '1F468-200D-1F469-200D-1F467-200D-1F466'],
])('key of %s is %s', (emoji, key) => {
  expect(emojiKey(emoji)).toBe(key);
});

describe('sprite sheet table', () => {
  test.each([
    ['#️⃣', 0, 0, 'hash'],
    ['*️⃣', 0, 1, 'keycap_star'],
    ['©️', 0, 12, 'copyright'],
    ['🇦🇨', 0, 31, 'flag-ac'],
    ['㊗️', 61, 2, 'congratulations'],
    ['㊙️', 61, 3, 'secret'],
    ['😀', 32, 47, 'grinning'],
    ['🔥', 30, 30, 'fire'],
    ['❤️', 60, 46, 'heart'],
    ['🇺🇸', 4, 24, 'us flag-us'],
    ['👍', 12, 61, '+1 thumbsup'],
    ['🇬🇧', 1, 51, 'gb uk flag-gb'],
    ['👨\u200d👩\u200d👧\u200d👦', 14, 55, 'man-woman-girl-boy'],
  ])('%s is drawn from cell [%i, %i] and named %j', (emoji, column, row, names) => {
    expect(sheetCell(emoji)).toEqual({ column, row });
    expect(emojiNames(emoji)).toBe(names);
  });

  test('every offered emoji has a cell of the 62 x 62 grid; a key with U+FE0F has its twin on the same cell', () => {
    for (const e of categories().flatMap((c) => c.emoji)) expect(sheetCell(e), e).not.toBeNull();
    for (const [key, cell] of Object.entries(SHEET_TABLE)) {
      expect(cell[0] >= 0 && cell[0] <= 61 && cell[1] >= 0 && cell[1] <= 61, key).toBe(true);
      if (key.includes('FE0F')) expect(SHEET_TABLE[key.replaceAll('-FE0F', '')], key).toEqual(cell);
    }
  });

  test('an emoji the sheet lacks has no cell and no names', () => {
    expect(sheetCell('Ω')).toBeNull();
    expect(emojiNames('Ω')).toBe('');
  });
});

describe('category lists', () => {
  test('eight categories in tab order', () => {
    expect(categories().map((c) => c.label)).toEqual(['Smileys', 'People', 'Nature', 'Food', 'Fun', 'Travel', 'Objects', 'Symbols']);
  });

  test('keycaps are not offered; © is; each emoji once per category', () => {
    const symbols = cat('symbols');
    expect(symbols.some((e) => e.includes('\u20e3'))).toBe(false);
    expect(symbols).toContain('©️');
    expect(new Set(cat('fun')).size).toBe(cat('fun').length);
  });

  test('joined sequences are one emoji and the extras are appended to People', () => {
    const people = cat('people');
    expect(people).toContain('👨\u200d👩\u200d👧\u200d👦');
    expect(people.slice(-15)[0]).toBe('👮\u200d♂️');
    expect(people.filter((e) => e === '👫')).toHaveLength(1);
    expect(cat('smileys')).toContain('😶\u200d🌫️');
  });
});

describe('search', () => {
  test('"sm" takes the whole Smileys category first, then named matches elsewhere, each once', () => {
    const found = searchEmoji('sm');
    const smileys = cat('smileys');
    expect(found.slice(0, smileys.length)).toEqual(smileys);
    const rest = found.slice(smileys.length);
    expect(rest).toContain('🚭'); // no smoking symbol
    expect(new Set(found).size).toBe(found.length);
  });

  test('an emoji finds itself by its own text; names are searched in lower case', () => {
    expect(searchEmoji('🍕')).toEqual(['🍕']);
    expect(searchEmoji('  PIZZA ')).toEqual(['🍕']);
    expect(searchEmoji('zzqx')).toEqual([]);
  });
});

describe('recent', () => {
  test('defaults when missing or unreadable', () => {
    expect(loadRecent()).toEqual(DEFAULT_RECENT);
    window.localStorage.setItem(RECENT_KEY, '{');
    expect(loadRecent()).toEqual(DEFAULT_RECENT);
  });

  test('a copied emoji moves to the front and the list stops at 16', () => {
    let list = DEFAULT_RECENT;
    list = pushRecent(list, '🔥');
    expect(list.slice(0, 3)).toEqual(['🔥', '😂', '❤️']);
    for (const e of cat('food').slice(0, 20)) list = pushRecent(list, e);
    expect(list).toHaveLength(16);
    expect(JSON.parse(window.localStorage.getItem(RECENT_KEY)!)).toEqual(list);
  });
});

test.each([
  [null, '', 0, 'click to copy'],
  [null, 'x', 0, 'No matches'],
  [null, 'x', 1, '1 match'],
  [null, 'x', 2, '2 matches'],
  ['😀', 'x', 2, null],
])('hint for copied %s, search %j, %i results', (copied, search, n, hint) => {
  expect(hintText(copied, search, n)).toBe(hint);
});
