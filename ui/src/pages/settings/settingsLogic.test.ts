import { describe, expect, test } from 'vitest';
import { syncLabel } from './calendars';
import { moduleList, moveTool, setShown } from './modules';
import { exportFile, readPrefs } from './usage';

describe('modules', () => {
  test('lists tray tools without the fixed ones, stored order first', () => {
    const list = moduleList(['tokens', 'media']);
    expect(list.slice(0, 3)).toEqual(['tokens', 'media', 'home']);
    for (const fixed of ['clock', 'emoji', 'camera', 'devices', 'settings']) expect(list).not.toContain(fixed);
    expect(list).toHaveLength(15);
  });

  test('hiding a tool drops it from favourites; showing it keeps favourites as they are', () => {
    const list = moduleList([]);
    const hidden = setShown(list, [], ['home', 'tokens', 'media'], 'tokens', false);
    expect(hidden).toEqual({ moduleOrder: list, moduleHidden: ['tokens'], favorites: ['home', 'media'] });
    expect(setShown(list, ['tokens', 'notes'], ['home'], 'tokens', true)).toEqual({ moduleOrder: list, moduleHidden: ['notes'], favorites: ['home'] });
    const many = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    expect(setShown(list, [], many, 'notes', true).favorites).toHaveLength(6);
  });

  test.each([
    [['home', 'media', 'notes', 'tokens'], 'tokens', 'media', ['home', 'tokens', 'media', 'notes']],
    [['home', 'media', 'notes', 'tokens'], 'home', 'notes', ['media', 'notes', 'home', 'tokens']],
    [['home', 'media'], 'home', 'home', ['home', 'media']],
  ] as const)('moving within %j: %s onto %s', (list, dragged, target, expected) => {
    expect(moveTool([...list], dragged, target)).toEqual(expected);
  });
});

describe('calendar sync label', () => {
  test.each([
    [null, 'Not synced yet'], [0, 'Synced just now'], [29_000, 'Synced just now'], [30_000, 'Synced 1 min ago'],
    [59 * 60_000, 'Synced 59 min ago'], [60 * 60_000, 'Synced 1h ago'], [150 * 60_000, 'Synced 3h ago'],
  ])('%s ms ago: %s', (age, label) => {
    const now = 10_000_000;
    expect(syncLabel(age == null ? null : now - age, now)).toBe(label);
  });
});

describe('usage', () => {
  test.each([
    ['csv', 'date,app\n', { name: 'quorvel-usage.csv', type: 'text/csv', text: 'date,app\n' }],
    ['json', '[]', { name: 'quorvel-usage.json', type: 'application/json', text: '[]' }],
    ['csv', '', null],
    ['json', null, null],
  ] as const)('%s export of %j', (kind, text, file) => {
    expect(exportFile(kind, text)).toEqual(file);
  });

  test('prefs come from the report; no report gives none', () => {
    expect(readPrefs({ prefs: { enabled: false, paused: true, idleMinutes: 0, retentionDays: 365 } }))
      .toEqual({ enabled: false, paused: true, idleMinutes: 0, retentionDays: 365 });
    expect(readPrefs(null)).toBeNull();
    expect(readPrefs({})).toBeNull();
  });
});
