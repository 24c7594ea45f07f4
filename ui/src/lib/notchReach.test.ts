import { describe, expect, test } from 'vitest';
import { envelope, NOTHING, NotchOnScreen, NotchReach, overlap, type NotchShape } from './notchReach';

const pill: NotchShape = { width: 264, height: 40, radii: [0, 0, 22, 22], shoulder: 20 };
const shape = (width: number, height: number, r: number): NotchShape => ({
  width,
  height,
  radii: [0, 0, r, r],
  shoulder: 20,
});
const OPEN = { width: 860, height: 628 };

describe('envelope', () => {
  test('holds both outlines: the larger size, the tighter corners, the larger shoulders', () => {
    expect(envelope(pill, { width: 860, height: 300, radii: [4, 0, 26, 30], shoulder: 0 })).toEqual({
      width: 860,
      height: 300,
      radii: [0, 0, 22, 22],
      shoulder: 20,
    });
  });
});

describe('overlap', () => {
  test('lies inside both outlines: the smaller size, the rounder corners, the smaller shoulders', () => {
    expect(overlap(pill, { width: 860, height: 300, radii: [4, 0, 26, 10], shoulder: 0 })).toEqual({
      width: 264,
      height: 40,
      radii: [4, 0, 26, 22],
      shoulder: 0,
    });
  });
});

describe('NotchOnScreen', () => {
  // Each step: an animation frame starts (`frame`), or an outline is laid out in it or between two.
  type Step = ['frame'] | ['in frame' | 'between', NotchShape];
  const run = (steps: Step[]) => {
    const screen = new NotchOnScreen();
    return steps.map((step) => (step[0] === 'frame' ? screen.frame() : screen.laidOut(step[1], step[0] === 'in frame')));
  };

  test('nothing is on the screen until the first outline has had its two frames', () => {
    const sizes = (shapes: NotchShape[]) => shapes.map((s) => [s.width, s.height]);
    const none = [NOTHING.width, NOTHING.height];
    expect(sizes(run([['between', pill], ['frame'], ['frame'], ['frame']]))).toEqual([none, none, none, [264, 40]]);
    expect(run([['in frame', pill], ['frame'], ['frame']]).at(-1)).toEqual(pill);
  });

  test('a growing notch is shown as far as the outline laid out two frames before', () => {
    const sizes = [shape(300, 100, 26), shape(600, 400, 26), shape(860, 628, 26)];
    const shown = run([
      ['in frame', pill],
      ['frame'],
      ['frame'],
      ...sizes.flatMap((s): Step[] => [['frame'], ['in frame', s]]),
      ['frame'],
      ['frame'],
      ['frame'],
    ]);
    expect(shown.map((s) => [s.width, s.height])).toEqual([
      [0, 0], [0, 0], [264, 40],
      [264, 40], [264, 40], // the first size laid out
      [264, 40], [264, 40], // the second
      [300, 100], [300, 100], // the third; the first reached the screen
      [600, 400], [860, 628], [860, 628],
    ]);
  });

  test('a shrinking notch is shown no larger than its newest outline at once, with the rounder corners', () => {
    const shown = run([['in frame', shape(860, 628, 26)], ['frame'], ['frame'], ['frame'], ['in frame', shape(500, 300, 22)]]);
    expect(shown.at(-1)).toEqual(shape(500, 300, 26));
  });

  test('an outline laid out between two frames counts its frames from the next one', () => {
    const open = shape(860, 628, 26);
    const shown = run([['in frame', pill], ['frame'], ['frame'], ['between', open], ['frame'], ['frame'], ['frame']]);
    expect(shown.slice(3).map((s) => s.height)).toEqual([40, 40, 40, 628]);
  });
});

describe('NotchReach', () => {
  test('an opening reaches the whole open panel at once, with square corners until it rests', () => {
    const reach = new NotchReach();
    expect(reach.drawn(pill, null)).toEqual(pill);
    // The first report of an opening still has the pill's layout.
    expect(reach.drawn(pill, OPEN)).toEqual({ ...OPEN, radii: [0, 0, 0, 0], shoulder: 20 });
    // Its spring overshoots the open size: the reach follows.
    expect(reach.drawn(shape(860, 640, 26), OPEN)).toEqual({ width: 860, height: 640, radii: [0, 0, 0, 0], shoulder: 20 });
    expect(reach.drawn(shape(860, 628, 26), OPEN).height).toBe(640);
    // At rest, it is the panel as drawn.
    expect(reach.rested(shape(860, 628, 26))).toEqual(shape(860, 628, 26));
    expect(reach.rested(shape(860, 628, 26))).toBeNull();
  });

  test('a closing keeps the open panel until the closed outline rests', () => {
    const reach = new NotchReach();
    reach.drawn(shape(860, 628, 26), OPEN);
    reach.rested(shape(860, 628, 26));
    for (const [w, h] of [
      [700, 500],
      [400, 200],
      [264, 40],
    ] as const) {
      expect(reach.drawn(shape(w, h, 22), null)).toEqual(shape(860, 628, 22));
    }
    expect(reach.rested(pill)).toEqual(pill);
  });

  test('a panel that closes before it rested still shrinks once the pill rests', () => {
    const reach = new NotchReach();
    reach.drawn(pill, OPEN);
    expect(reach.drawn(shape(500, 300, 26), null)).toEqual({ ...OPEN, radii: [0, 0, 0, 0], shoulder: 20 });
    expect(reach.rested(pill)).toEqual(pill);
    expect(reach.drawn(pill, null)).toEqual(pill);
  });

  test('the open panel held at rest is not brought back by later reports of the same opening', () => {
    const reach = new NotchReach();
    reach.drawn(pill, OPEN);
    reach.rested(shape(860, 628, 26));
    expect(reach.drawn(shape(860, 628, 26), OPEN)).toEqual(shape(860, 628, 26));
    // A new open size (another island size chosen) is a new opening.
    expect(reach.drawn(shape(860, 628, 26), { width: 860, height: 660 }).height).toBe(660);
  });

  test('a collapsed notch that widens grows the reach at once and narrows it only at rest', () => {
    const reach = new NotchReach();
    reach.drawn(pill, null);
    expect(reach.drawn(shape(300, 40, 22), null).width).toBe(300);
    expect(reach.drawn(shape(280, 40, 22), null).width).toBe(300);
    expect(reach.rested(shape(280, 40, 22))?.width).toBe(280);
  });
});
