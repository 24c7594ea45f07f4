import { useEffect, type RefObject } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { hitRect } from '../lib/geometry';

/** Reports the notch's size plus the hit margin to the host, on every change of the listed inputs and every resize. */
export function useHitRect(ref: RefObject<HTMLElement>, deps: readonly unknown[]): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const report = (): void => {
      // offsetWidth/Height are layout sizes, unaffected by the slide transform.
      void invokeSafe('set_hit_rect', hitRect(el.offsetWidth, el.offsetHeight));
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(report);
    observer.observe(el);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
