import { useCallback, useEffect, useMemo, useRef, useState, type WheelEvent } from 'react';
import { currentPage, digitTarget, go, INITIAL_NAV, step, StepGate, type NavState, type ToolId } from '../lib/navigation';

export interface NavigationApi {
  nav: NavState;
  page: string;
  go(id: string): void;
  step(d: 1 | -1): void;
  onWheel(e: WheelEvent<HTMLElement>): void;
}

const EDITABLE = 'input, textarea, select, [role="listbox"], [contenteditable="true"]';
const WHEEL_IGNORED = '.expanded-body, .deck-live, #deck-results, .dock.is-vertical';

export function isEditable(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(EDITABLE) != null;
}

export function useNavigation(tray: ToolId[], open: boolean, now: () => number = Date.now): NavigationApi {
  const [nav, setNav] = useState<NavState>(INITIAL_NAV);
  const gate = useMemo(() => new StepGate(), []);
  const trayRef = useRef(tray);
  trayRef.current = tray;

  const goTo = useCallback((id: string) => setNav((s) => go(s, id)), []);
  const stepBy = useCallback(
    (d: 1 | -1) => {
      if (!gate.accept(now())) return;
      setNav((s) => step(s, d, trayRef.current));
    },
    [gate, now],
  );

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent): void => {
      if (e.defaultPrevented || isEditable(e.target)) return;
      if (e.key === 'ArrowRight' || e.key === 'ArrowDown') {
        e.preventDefault();
        stepBy(1);
      } else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') {
        e.preventDefault();
        stepBy(-1);
      } else if (!e.ctrlKey && !e.metaKey && !e.altKey) {
        const target = digitTarget(e.key, trayRef.current);
        if (target) goTo(target);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, stepBy, goTo]);

  const onWheel = useCallback(
    (e: WheelEvent<HTMLElement>): void => {
      if (!open) return;
      if (e.target instanceof Element && e.target.closest(WHEEL_IGNORED)) return;
      if (Math.abs(e.deltaX) < 4 && Math.abs(e.deltaY) < 4) return;
      stepBy(e.deltaX + e.deltaY > 0 ? 1 : -1);
    },
    [open, stepBy],
  );

  return useMemo(() => ({ nav, page: currentPage(nav), go: goTo, step: stepBy, onWheel }), [nav, goTo, stepBy, onWheel]);
}
