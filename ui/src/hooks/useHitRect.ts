import { useEffect, useRef, type RefObject } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { cssPixels, hitRect, type NotchOutline, type Size } from '../lib/geometry';
import { NotchOnScreen, NotchReach, sameShape, type NotchShape } from '../lib/notchReach';

/** The outline the notch draws now, read from its layout and computed style (so also mid-transition). */
function drawnShape(el: HTMLElement): NotchShape {
  const style = getComputedStyle(el);
  return {
    // offsetWidth/Height are layout sizes, unaffected by the slide transform.
    width: el.offsetWidth,
    height: el.offsetHeight,
    radii: [
      cssPixels(style.borderTopLeftRadius),
      cssPixels(style.borderTopRightRadius),
      cssPixels(style.borderBottomRightRadius),
      cssPixels(style.borderBottomLeftRadius),
    ],
    // The stylesheet sizes the shoulders with it on the docks that draw them.
    shoulder: cssPixels(style.getPropertyValue('--shoulder')),
  };
}

/** The translation of a computed `transform` (none, a 2D or a 3D matrix). */
function translation(transform: string): [number, number] {
  const m = /^matrix(3d)?\(([^)]*)\)$/.exec(transform.trim());
  if (!m) return [0, 0];
  const v = m[2]!.split(',').map(Number);
  const [x, y] = m[1] ? [v[12], v[13]] : [v[4], v[5]];
  return [Number.isFinite(x) ? x! : 0, Number.isFinite(y) ? y! : 0];
}

/**
 * What of `drawn` lies on the screen: while the notch slides in from its edge or out to it, the
 * part moved beyond the edge is gone, shoulders and all (they hang from the edge side).
 */
function visibleShape(el: HTMLElement, drawn: NotchShape): NotchShape {
  const [x, y] = translation(getComputedStyle(el).transform);
  if (!x && !y) return drawn;
  return {
    width: Math.max(0, drawn.width - Math.abs(x)),
    height: Math.max(0, drawn.height - Math.abs(y)),
    radii: drawn.radii,
    shoulder: 0,
  };
}

function outlineArgs(shape: NotchShape): NotchOutline {
  const [radiusTopLeft, radiusTopRight, radiusBottomRight, radiusBottomLeft] = shape.radii;
  return { radiusTopLeft, radiusTopRight, radiusBottomRight, radiusBottomLeft, shoulder: shape.shoulder };
}

type ExtentKey = 'Width' | 'Height' | 'RadiusTopLeft' | 'RadiusTopRight' | 'RadiusBottomRight' | 'RadiusBottomLeft' | 'Shoulder';

/** Another outline of the notch, as set_hit_rect takes it: its size with the hit margin, its keys prefixed. */
function extentArgs<P extends 'reach' | 'shown'>(prefix: P, shape: NotchShape): Record<`${P}${ExtentKey}`, number> {
  const size = hitRect(shape.width, shape.height);
  const [topLeft, topRight, bottomRight, bottomLeft] = shape.radii;
  const values: Record<ExtentKey, number> = {
    Width: size.width,
    Height: size.height,
    RadiusTopLeft: topLeft,
    RadiusTopRight: topRight,
    RadiusBottomRight: bottomRight,
    RadiusBottomLeft: bottomLeft,
    Shoulder: shape.shoulder,
  };
  return Object.fromEntries(Object.entries(values).map(([key, value]) => [prefix + key, value])) as Record<
    `${P}${ExtentKey}`,
    number
  >;
}

/**
 * Animation frames in a row in which the outline drawn must stay the same before it counts as the
 * one on the screen: the frame laid out with it has been shown by the time the next one starts.
 */
const RESTING_FRAMES = 2;

export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

const animationFrames: FrameClock = {
  request: (callback) => requestAnimationFrame(() => callback()),
  cancel: (handle) => cancelAnimationFrame(handle),
};

/**
 * Reports the notch's size plus the hit margin to the host, with the outline it draws, the outline
 * of all of it that may still be on the screen (see NotchReach) and the outline sure to be on it
 * (see NotchOnScreen), on every change of the listed inputs and every resize, as the frames reach
 * the screen and once the outline drawn has come to rest. `openSize` is the open panel's size while
 * the panel is open, null while it is closed.
 */
export function useHitRect(
  ref: RefObject<HTMLElement>,
  deps: readonly unknown[],
  openSize: Size | null = null,
  frames: FrameClock = animationFrames,
): void {
  const reach = useRef<NotchReach | null>(null);
  reach.current ??= new NotchReach();
  const screen = useRef<NotchOnScreen | null>(null);
  screen.current ??= new NotchOnScreen();
  const open = useRef(openSize);
  open.current = openSize;

  useEffect(() => {
    const el = ref.current;
    const tracker = reach.current;
    const onScreen = screen.current;
    if (!el || !tracker || !onScreen) return;
    let frame: number | null = null;
    let last: NotchShape | null = null;
    let lastSeen: NotchShape | null = null;
    let lastReach: NotchShape | null = null;
    let lastShown: NotchShape | null = null;
    let still = 0;

    const send = (drawn: NotchShape, reachNow: NotchShape, shown: NotchShape): void => {
      lastReach = reachNow;
      lastShown = shown;
      void invokeSafe('set_hit_rect', {
        ...hitRect(drawn.width, drawn.height),
        ...outlineArgs(drawn),
        ...extentArgs('reach', reachNow),
        ...extentArgs('shown', shown),
      });
    };
    const report = (inFrame: boolean): void => {
      const drawn = drawnShape(el);
      const seen = visibleShape(el, drawn);
      send(drawn, tracker.drawn(drawn, open.current), onScreen.laidOut(seen, inFrame));
      last = drawn;
      lastSeen = seen;
      still = 0;
      // Followed frame by frame until it rests: a transition of the corners alone resizes nothing.
      frame ??= frames.request(watch);
    };
    const watch = (): void => {
      frame = null;
      const shown = onScreen.frame();
      const drawn = drawnShape(el);
      if (!sameShape(drawn, last) || !sameShape(visibleShape(el, drawn), lastSeen)) return report(true);
      const reachNow = ++still >= RESTING_FRAMES ? (tracker.rested(drawn) ?? lastReach!) : lastReach!;
      if (reachNow !== lastReach || !sameShape(shown, lastShown)) send(drawn, reachNow, shown);
      if (still < RESTING_FRAMES || onScreen.pending()) frame = frames.request(watch);
    };

    report(false);
    // A resize is observed after the layout of the frame that draws it.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => report(true));
    observer?.observe(el);
    return () => {
      observer?.disconnect();
      if (frame !== null) frames.cancel(frame);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
