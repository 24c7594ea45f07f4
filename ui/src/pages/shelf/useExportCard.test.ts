import { expect, test } from 'vitest';
import type { TrayFile } from '../../holders/types';
import { openOnChange, openOnMount } from './useExportCard';

const NOW = 1_000_000;
const img = (id: string, path?: string): TrayFile => ({ id, name: `${id}.png`, kind: 'image', ...(path ? { path } : {}) });
const doc: TrayFile = { id: `${NOW}-0-a.pdf`, name: 'a.pdf', kind: 'file', path: '/a.pdf' };
const hasPath = (f: TrayFile) => Boolean(f.path);

test.each([
  ['a fresh image with a path', [img(`${NOW - 3999}-0-x`, '/x.png')], `${NOW - 3999}-0-x`],
  ['an image added 4 s ago', [img(`${NOW - 4000}-0-x`, '/x.png')], null],
  ['a fresh image without path or file', [img(`${NOW - 10}-0-x`)], null],
  ['a fresh document', [doc], null],
  ['an id without a time', [img('x-0-x', '/x.png')], null],
  ['an empty shelf', [], null],
])('on mount, %s → %s', (_what, files, id) => {
  expect(openOnMount(files, hasPath, NOW)).toBe(id);
});

test('on a change, the first unseen image that can be opened wins, in list order', () => {
  const files = [doc, img('3-0-c'), img('2-0-b', '/b.png'), img('1-0-a', '/a.png')];
  expect(openOnChange(files, new Set(['1-0-a']), hasPath)).toBe('2-0-b');
  expect(openOnChange(files, new Set(['1-0-a', '2-0-b']), hasPath)).toBeNull();
});
