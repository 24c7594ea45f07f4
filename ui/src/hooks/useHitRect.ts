import { useEffect, useRef, type RefObject } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { cssPixels, hitRect, type NotchOutline, type Size } from '../lib/geometry';
import { NotchReach, sameShape, type NotchShape } from '../lib/notchReach';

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

function outlineArgs(shape: NotchShape): NotchOutline {
  const [radiusTopLeft, radiusTopRight, radiusBottomRight, radiusBottomLeft] = shape.radii;
  return { radiusTopLeft, radiusTopRight, radiusBottomRight, radiusBottomLeft, shoulder: shape.shoulder };
}

function reachArgs(shape: NotchShape) {
  const size = hitRect(shape.width, shape.height);
  const [reachRadiusTopLeft, reachRadiusTopRight, reachRadiusBottomRight, reachRadiusBottomLeft] = shape.radii;
  return {
    reachWidth: size.width,
    reachHeight: size.height,
    reachRadiusTopLeft,
    reachRadiusTopRight,
    reachRadiusBottomRight,
    reachRadiusBottomLeft,
    reachShoulder: shape.shoulder,
  };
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
 * Reports the notch's size plus the hit margin to the host, with the outline it draws and the
 * outline of all of it that may still be on the screen (see NotchReach), on every change of the
 * listed inputs and every resize, and once the outline drawn has come to rest. `openSize` is the
 * open panel's size while the panel is open, null while it is closed.
 */
export function useHitRect(
  ref: RefObject<HTMLElement>,
  deps: readonly unknown[],
  openSize: Size | null = null,
  frames: FrameClock = animationFrames,
): void {
  const reach = useRef<NotchReach | null>(null);
  reach.current ??= new NotchReach();
  const open = useRef(openSize);
  open.current = openSize;

  useEffect(() => {
    const el = ref.current;
    const tracker = reach.current;
    if (!el || !tracker) return;
    let frame: number | null = null;
    let last: NotchShape | null = null;
    let still = 0;

    const send = (drawn: NotchShape, shown: NotchShape): void => {
      void invokeSafe('set_hit_rect', { ...hitRect(drawn.width, drawn.height), ...outlineArgs(drawn), ...reachArgs(shown) });
    };
    const watch = (): void => {
      frame = null;
      const drawn = drawnShape(el);
      if (!sameShape(drawn, last)) return report();
      if (++still < RESTING_FRAMES) {
        frame = frames.request(watch);
        return;
      }
      const shrunk = tracker.rested(drawn);
      if (shrunk) send(drawn, shrunk);
    };
    function report(): void {
      const drawn = drawnShape(el!);
      send(drawn, tracker!.drawn(drawn, open.current));
      last = drawn;
      still = 0;
      // Followed frame by frame until it rests: a transition of the corners alone resizes nothing.
      frame ??= frames.request(watch);
    }

    report();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(report);
    observer?.observe(el);
    return () => {
      observer?.disconnect();
      if (frame !== null) frames.cancel(frame);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
