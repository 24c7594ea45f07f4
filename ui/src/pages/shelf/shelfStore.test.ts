import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { loadShelf, SHELF_KEY, useShelfStore } from '../../holders/shelf';

const stored = () => JSON.parse(window.localStorage.getItem(SHELF_KEY) ?? 'null');

function store() {
  const notify = vi.fn();
  const hook = renderHook(() => useShelfStore(notify));
  return { notify, hook, api: () => hook.result.current };
}

afterEach(() => vi.useRealTimers());

describe('adding paths', () => {
  test('a batch of 14 keeps its first 12 and the notice counts all 14', () => {
    const { notify, api } = store();
    const paths = Array.from({ length: 14 }, (_, i) => `C:\\in\\report-${i}.pdf`);
    act(() => api().addMany(paths));
    expect(api().files.map((f) => f.name)).toEqual(paths.slice(0, 12).map((_, i) => `report-${i}.pdf`));
    expect(notify).toHaveBeenCalledWith('File Tray', 'Stashed 14 files');
    expect(stored()).toHaveLength(12);
    expect(Object.keys(stored()[0])).toEqual(['id', 'name', 'kind', 'path']);
  });

  test('a file already on the shelf posts the notice again but adds no second entry', () => {
    const { notify, api } = store();
    act(() => api().addMany(['/home/me/cat.png']));
    act(() => api().addMany(['/home/me/cat.png']));
    expect(api().files).toHaveLength(1);
    expect(api().files[0]).toMatchObject({ name: 'cat.png', kind: 'image', path: '/home/me/cat.png' });
    expect(notify.mock.calls).toEqual([['File Tray', 'Stashed cat.png'], ['File Tray', 'Stashed cat.png']]);
  });

  test('inputs without a slash are ignored; nothing left posts no notice', () => {
    const { notify, api } = store();
    act(() => api().addMany(['cat.png', '']));
    expect(api().files).toEqual([]);
    expect(notify).not.toHaveBeenCalled();
  });

  test('two generic names in one batch get distinct dated names; ids carry the batch time and index', () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 3, 14, 5, 9) });
    const { api } = store();
    act(() => api().addMany(['/a/image.png', '/b/image.png']));
    expect(api().files.map((f) => f.name)).toEqual(['Quorvel 2026-03-03 14-05-09.png', 'Quorvel 2026-03-03 14-05-09-2.png']);
    expect(api().files[1]!.id).toBe(`${Date.now()}-1-Quorvel 2026-03-03 14-05-09-2.png`);
  });
});

test('browser files keep their objects in memory until removed, and are stored without a path', () => {
  const { api } = store();
  const file = new File(['x'], 'blob', { type: 'image/png' });
  act(() => api().addFiles([file, file]));
  const [a, b] = api().files;
  expect(a!.name).toMatch(/^Quorvel .*\.png$/);
  expect(b!.name).not.toBe(a!.name);
  expect(api().fileFor(a!.id)).toBe(file);
  expect(stored()[0]).not.toHaveProperty('path');
  act(() => api().remove(a!.id));
  expect(api().fileFor(a!.id)).toBeUndefined();
  act(() => api().clear());
  expect(api().files).toEqual([]);
  expect(stored()).toEqual([]);
});

describe('loading', () => {
  test('a stored generic name is renamed from the moment in its id; rule names stay', () => {
    const t = new Date(2026, 0, 2, 3, 4, 5).getTime();
    window.localStorage.setItem(
      SHELF_KEY,
      JSON.stringify([
        { id: `${t}-0-image.png`, name: 'image.png', kind: 'file', path: '/x/image.png' },
        { id: `${t}-1-Quorvel 2026-01-02 03-04-05.png`, name: 'Quorvel 2026-01-02 03-04-05.png', kind: 'image' },
      ]),
    );
    expect(loadShelf()).toEqual([
      { id: `${t}-0-image.png`, name: 'Quorvel 2026-01-02 03-04-05.png', kind: 'image', path: '/x/image.png' },
      // A name the rule made is kept as it is, even when it now matches another entry's.
      { id: `${t}-1-Quorvel 2026-01-02 03-04-05.png`, name: 'Quorvel 2026-01-02 03-04-05.png', kind: 'image' },
    ]);
  });

  test.each([['{not json'], ['{"a":1}'], ['null']])('unreadable storage %s gives an empty shelf', (raw) => {
    window.localStorage.setItem(SHELF_KEY, raw);
    expect(loadShelf()).toEqual([]);
  });
});
