import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { invokeSafe } from '../bridge/bridge';

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Tells the host when the panel starts to open, with where the pill stood, and when the opening is
 * over: the notch's size transition has ended, or the panel closes. Meanwhile the window keeps a
 * press on the pill from the page (shell/opening_presses.hpp): only the window hears a press in
 * time on a busy machine, where the page takes it in after its opening has ended. The host begins
 * the opening itself as it decides the hover that opens the panel; this start is the same opening.
 */
export function useOpeningReport(notchRef: RefObject<HTMLElement>, expanded: boolean): void {
  const pill = useRef<Box | null>(null);
  const open = useRef(expanded);
  open.current = expanded;
  const reported = useRef(false);

  useLayoutEffect(() => {
    if (expanded && pill.current) {
      reported.current = true;
      void invokeSafe('notch_opening', { ...pill.current });
    } else if (!expanded && reported.current) {
      reported.current = false;
      void invokeSafe('notch_opening', {});
    }
  }, [expanded]);

  useEffect(() => {
    const notch = notchRef.current;
    if (!notch) return;
    // Taken while the panel is closed, from a pointer on the pill: once it opens the notch has the
    // panel's width already.
    const onMove = (): void => {
      if (open.current) return;
      const r = notch.getBoundingClientRect();
      pill.current = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const onSizeEnd = (e: TransitionEvent): void => {
      if (e.target !== notch || (e.propertyName !== 'height' && e.propertyName !== 'width') || !reported.current) return;
      reported.current = false;
      void invokeSafe('notch_opening', {});
    };
    window.addEventListener('pointermove', onMove, true);
    notch.addEventListener('transitionend', onSizeEnd);
    return () => {
      window.removeEventListener('pointermove', onMove, true);
      notch.removeEventListener('transitionend', onSizeEnd);
    };
  }, [notchRef]);
}
