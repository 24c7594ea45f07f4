import { useEffect, type RefObject } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { cssPixels, hitRect, type NotchOutline } from '../lib/geometry';

/** The outline the notch draws now, read from its computed style (so also mid-transition). */
function drawnOutline(el: HTMLElement): NotchOutline {
  const style = getComputedStyle(el);
  return {
    radiusTopLeft: cssPixels(style.borderTopLeftRadius),
    radiusTopRight: cssPixels(style.borderTopRightRadius),
    radiusBottomRight: cssPixels(style.borderBottomRightRadius),
    radiusBottomLeft: cssPixels(style.borderBottomLeftRadius),
    // The stylesheet sizes the shoulders with it on the docks that draw them.
    shoulder: cssPixels(style.getPropertyValue('--shoulder')),
  };
}

/**
 * Reports the notch's size plus the hit margin to the host, with the outline it draws, on every
 * change of the listed inputs and every resize.
 */
export function useHitRect(ref: RefObject<HTMLElement>, deps: readonly unknown[]): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const report = (): void => {
      // offsetWidth/Height are layout sizes, unaffected by the slide transform.
      void invokeSafe('set_hit_rect', { ...hitRect(el.offsetWidth, el.offsetHeight), ...drawnOutline(el) });
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(report);
    observer.observe(el);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
