import { describe, expect, test } from 'vitest';
import { makeLink, makeShortcut, readShortcuts, searchTarget, shortcutGlyph, siteIcon, DEFAULT_SHORTCUTS } from './launch';

describe('search box', () => {
  test.each([
    ['  example.com ', 'google', 'https://example.com'],
    ['my-site.co.uk/path', 'google', 'https://my-site.co.uk/path'],
    ['HTTP://Example.com/x', 'google', 'HTTP://Example.com/x'],
    ['cats and dogs', 'google', 'https://www.google.com/search?q=cats%20and%20dogs'],
    ['a.b', 'youtube', 'https://www.youtube.com/results?search_query=a.b'],
    ['node.js tips', 'reddit', 'https://www.reddit.com/search/?q=node.js%20tips'],
    ['c++ & rust', 'twitter', 'https://twitter.com/search?q=c%2B%2B%20%26%20rust'],
    ['   ', 'google', null],
  ] as const)('%j with %s opens %j', (query, service, target) => {
    expect(searchTarget(query, service)).toBe(target);
  });
});

describe('saved links', () => {
  test('an address without a scheme is stored with https in its normalised form', () => {
    expect(makeLink('example.com/Docs', 'example.com/Docs', 7)).toEqual({ id: '7', title: 'example.com/Docs', url: 'https://example.com/Docs' });
  });

  test('a blank title gives the host without www.', () => {
    expect(makeLink('   ', 'https://www.Example.com', 1)!.title).toBe('example.com');
  });

  test.each([[''], ['   '], ['http://exa mple.com']])('%j is not saved', (address) => {
    expect(makeLink('x', address, 1)).toBeNull();
  });
});

describe('shortcuts', () => {
  test.each([
    ['', 'notepad', { name: 'notepad', kind: 'app', target: 'notepad', icon: 'https://www.google.com/s2/favicons?domain=microsoft.com&sz=128' }],
    ['Docs', 'docs.example.org/a', { name: 'Docs', kind: 'web', target: 'https://docs.example.org/a', icon: 'https://www.google.com/s2/favicons?domain=docs.example.org&sz=128' }],
    ['Settings', 'ms-settings:', { name: 'Settings', kind: 'app', target: 'ms-settings:' }],
  ] as const)('form %j %j', (name, target, expected) => {
    expect(makeShortcut(name, target)).toEqual(expected);
  });

  test('a blank target adds nothing', () => {
    expect(makeShortcut('x', '  ')).toBeNull();
  });

  test('site icons by keyword when the target is not a web address', () => {
    expect(siteIcon('Terminal', 'app', 'terminal')).toBe('https://www.google.com/s2/favicons?domain=github.com%2Fmicrosoft%2Fterminal&sz=128');
    expect(siteIcon('Thing', 'app', 'thing')).toBeUndefined();
  });

  test.each([
    ['Barcode scanner', 'scanner', 'code'],
    ['Files', 'explorer', 'folder'],
    ['PS', 'powershell', 'terminal'],
    ['Tube', 'https://youtube.com', 'play'],
    ['Mail', 'outlook', null],
  ])('%s → glyph %s', (name, target, icon) => {
    expect(shortcutGlyph({ name, target, kind: 'app' })?.icon ?? null).toBe(icon);
  });

  test('stored lists: missing or unreadable give the defaults; an empty list stays empty; icons are filled in', () => {
    expect(readShortcuts(null)).toBe(DEFAULT_SHORTCUTS);
    expect(readShortcuts({})).toBe(DEFAULT_SHORTCUTS);
    expect(readShortcuts([])).toEqual([]);
    expect(readShortcuts([{ name: 'GitHub', kind: 'web', target: 'https://github.com' }])[0]!.icon).toBe(
      'https://www.google.com/s2/favicons?domain=github.com&sz=128',
    );
  });
});
