import type { Size } from './geometry';

/**
 * An outline of the notch as the host cuts its window to it (CSS pixels): the notch's size, its
 * corners' radii (top left, top right, bottom right, bottom left) and its shoulders.
 */
export interface NotchShape {
  width: number;
  height: number;
  radii: readonly [number, number, number, number];
  shoulder: number;
}

/**
 * The two outlines combined side by side: the larger or smaller of each size, and at each corner the
 * radius that cuts away less or more. (The notch always stands at the same anchor of its edge, so
 * the larger box holds the smaller one, and a corner rounded less cuts away less.)
 */
function combined(a: NotchShape, b: NotchShape, larger: boolean): NotchShape {
  const extent = larger ? Math.max : Math.min;
  const corner = larger ? Math.min : Math.max;
  return {
    width: extent(a.width, b.width),
    height: extent(a.height, b.height),
    radii: [
      corner(a.radii[0], b.radii[0]),
      corner(a.radii[1], b.radii[1]),
      corner(a.radii[2], b.radii[2]),
      corner(a.radii[3], b.radii[3]),
    ],
    shoulder: extent(a.shoulder, b.shoulder),
  };
}

/** The smallest outline that holds both: the larger size, the smaller radius at each corner, the larger shoulders. */
export function envelope(a: NotchShape, b: NotchShape): NotchShape {
  return combined(a, b, true);
}

/** The largest outline inside both: the smaller size, the rounder corner at each, the smaller shoulders. */
export function overlap(a: NotchShape, b: NotchShape): NotchShape {
  return combined(a, b, false);
}

/** No notch at all. */
export const NOTHING: NotchShape = { width: 0, height: 0, radii: [0, 0, 0, 0], shoulder: 0 };

export function sameShape(a: NotchShape | null, b: NotchShape | null): boolean {
  if (!a || !b) return a === b;
  return (
    a.width === b.width &&
    a.height === b.height &&
    a.shoulder === b.shoulder &&
    a.radii.every((r, i) => r === b.radii[i])
  );
}

/**
 * What of the notch may still be on the screen, which the window must go on showing. The page's
 * frames reach the screen after it has laid them out, on their own time: a shape that followed
 * each layout would hide the panel while it grows and cut it while it shrinks. So the reach grows
 * at once with every outline drawn, and with the whole open panel as soon as an opening starts;
 * it shrinks to the outline drawn only once that outline has stood still long enough to be the one
 * on the screen.
 */
export class NotchReach {
  private reach: NotchShape | null = null;
  private opening: Size | null = null; // the open size, until the notch has come to rest
  private lastOpen: Size | null = null;

  /** A new outline drawn; `open` is the open panel's size while the panel is open. */
  drawn(shape: NotchShape, open: Size | null): NotchShape {
    const newOpening = open && !(this.lastOpen && this.lastOpen.width === open.width && this.lastOpen.height === open.height);
    this.lastOpen = open;
    if (newOpening) this.opening = open;
    let reach = envelope(this.reach ?? shape, shape);
    // The open panel's corners are not known before it is drawn: square ones hold any.
    if (this.opening) reach = envelope(reach, { ...this.opening, radii: [0, 0, 0, 0], shoulder: shape.shoulder });
    this.reach = reach;
    return reach;
  }

  /**
   * The outline drawn has stood still: it alone is on the screen. Gives the new reach when it
   * shrank, null when nothing changed.
   */
  rested(shape: NotchShape): NotchShape | null {
    this.opening = null;
    if (sameShape(this.reach, shape)) return null;
    this.reach = shape;
    return shape;
  }
}

/**
 * Animation frames after the one whose layout gave an outline, by whose start that outline is on
 * the screen: WebKit starts an animation frame only once the frame before has been composited, and
 * composites a frame only once the window has shown the one before it.
 */
export const FRAMES_TO_SCREEN = 2;

/**
 * What of the notch is on the screen for sure: all that a window without a compositor may show,
 * as its transparent rest shows black there. Until an outline laid out is known to be on the
 * screen, the screen may still show any outline laid out since the last one known to be: so the
 * outline sure to be shown is the overlap of those. It grows only as the frames reach the screen,
 * however late they are, and shrinks at once.
 */
export class NotchOnScreen {
  // Newest last; `frames` counts the animation frames started since the one that lays the outline
  // out. The first is the newest outline known to be on the screen (at first: nothing).
  private recent: { shape: NotchShape; frames: number }[] = [{ shape: NOTHING, frames: FRAMES_TO_SCREEN }];

  /**
   * An outline laid out: `inFrame`, in the current animation frame (read after its animation frame
   * callbacks ran); otherwise between two, so the next one lays it out.
   */
  laidOut(shape: NotchShape, inFrame: boolean): NotchShape {
    const frames = inFrame ? 0 : -1;
    const newest = this.recent[this.recent.length - 1]!;
    if (!(newest.frames === frames && sameShape(newest.shape, shape))) this.recent.push({ shape, frames });
    return this.shown();
  }

  /** An animation frame has started. */
  frame(): NotchShape {
    for (const entry of this.recent) entry.frames += 1;
    let known = 0;
    this.recent.forEach((entry, i) => {
      if (entry.frames >= FRAMES_TO_SCREEN) known = i;
    });
    this.recent.splice(0, known);
    return this.shown();
  }

  /** Whether an outline laid out is not yet known to be on the screen. */
  pending(): boolean {
    return this.recent.length > 1;
  }

  shown(): NotchShape {
    return this.recent.map((entry) => entry.shape).reduce(overlap);
  }
}
