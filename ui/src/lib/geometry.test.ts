import { describe, expect, test } from 'vitest';
import { cssPixels, expandDirection, hitRect, notchSize, type CollapsedKind, type SizeInput } from './geometry';

const size = (p: Partial<SizeInput>) =>
  notchSize({ open: false, kind: 'idle', dock: 'top', islandSize: 'large', layout: 'wide', ...p });

describe('notch size', () => {
  test('a taskbar on a side edge takes the side sizes', () => {
    expect(size({ dock: 'taskbar', taskbarEdge: 'left' })).toEqual({ width: 40, height: 264 });
    expect(size({ dock: 'taskbar', taskbarEdge: 'right', kind: 'music' })).toEqual({ width: 40, height: 280 });
    expect(size({ dock: 'taskbar', taskbarEdge: 'top' })).toEqual({ width: 232, height: 40 });
    expect(size({ dock: 'taskbar', taskbarEdge: 'left', open: true, islandSize: 'small', layout: 'compact' }))
      .toEqual({ width: 710, height: 524 });
  });

  test.each([
    ['top', 'large', 'wide', 860, 628],
    ['left', 'large', 'wide', 860, 628],
    ['top', 'small', 'compact', 630, 524],
    ['right', 'small', 'compact', 710, 524],
    ['top', 'medium', 'standard', 780, 580],
    ['taskbar', 'medium', 'compact', 700, 580],
  ] as const)('open on %s, %s, %s is %i x %i', (dock, islandSize, layout, w, h) => {
    expect(size({ open: true, dock, islandSize, layout })).toEqual({ width: w, height: h });
  });

  test.each([
    ['top', 'idle', 264, 40],
    ['taskbar', 'idle', 232, 40],
    ['top', 'music', 280, 40],
    ['taskbar', 'notice', 280, 40],
    ['top', 'meeting', 280, 40],
    ['top', 'timer', 220, 40],
    ['top', 'stopwatch', 220, 40],
    ['top', 'osd', 220, 40],
    ['left', 'idle', 40, 264],
    ['right', 'music', 40, 280],
    ['left', 'meeting', 40, 280],
    ['right', 'osd', 40, 220],
  ] as [SizeInput['dock'], CollapsedKind, number, number][])('collapsed %s %s is %i x %i', (dock, kind, w, h) => {
    expect(size({ dock, kind })).toEqual({ width: w, height: h });
    // Island size and width never change a collapsed size.
    expect(size({ dock, kind, islandSize: 'small', layout: 'compact' })).toEqual({ width: w, height: h });
  });
});

test.each([
  ['top', 'bottom', 'down'],
  ['top', 'left', 'down'],
  ['left', 'bottom', 'right'],
  ['right', 'top', 'left'],
  ['taskbar', 'top', 'down'],
  ['taskbar', 'left', 'right'],
  ['taskbar', 'right', 'left'],
  ['taskbar', 'bottom', 'up'],
  ['taskbar', 'sideways', 'up'],
] as const)('dock %s with the taskbar at %s expands %s', (dock, edge, dir) => {
  expect(expandDirection(dock, edge)).toBe(dir);
});

test('hit rect adds the margin to the rounded layout size', () => {
  expect(hitRect(264, 40)).toEqual({ width: 292, height: 54 });
  expect(hitRect(300.6, 39.4)).toEqual({ width: 329, height: 53 });
});

describe('the outline sent with the hit rect', () => {
  test.each([
    ['999px', 999],
    ['26px', 26],
    ['12.5px', 12.5],
    ['0px', 0],
    ['50%', 0],
    ['20px 10px', 20],
    ['auto', 0],
    ['', 0],
    ['-4px', 0],
  ])('the computed length %j is %f px', (value, px) => {
    expect(cssPixels(value)).toBe(px);
  });
});
