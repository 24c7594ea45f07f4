import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { inShell, onProgramStarted, subscribe } from '../bridge/bridge';
import { OpeningController } from '../lib/opening';

/** Outside the shell the panel can be held open by "expanded" in the address. */
export function previewOpenFromAddress(href: string): boolean {
  return /[?&#]expanded/.test(href);
}

export interface OpeningApi {
  open: boolean;
  expanded: boolean;
  controller: OpeningController;
  /** The page's own hover flag (used outside the shell). */
  setOwnHover(on: boolean): void;
}

export function useOpening(): OpeningApi {
  const controller = useMemo(() => new OpeningController(), []);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const [hostHover, setHostHover] = useState(false);
  const [ownHover, setOwnHover] = useState(false);
  const previewOpen = useMemo(() => !inShell && previewOpenFromAddress(window.location.href), []);

  useEffect(() => subscribe('notch-hover', (h) => setHostHover(Boolean(h))), []);

  const hovering = inShell ? hostHover : previewOpen || ownHover;
  useEffect(() => controller.setHover(hovering), [controller, hovering]);

  // A program the page started opens in a window of its own, which the panel would cover: it
  // closes as for Escape, until the pointer has left the notch, pinned or not.
  useEffect(() => onProgramStarted(() => controller.dismiss()), [controller]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent): void => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape') controller.dismiss();
      else if ((e.ctrlKey || e.metaKey) && (e.code === 'Space' || e.key === ' ')) {
        e.preventDefault();
        controller.togglePin();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [controller]);

  return { open: state.open, expanded: state.open || previewOpen, controller, setOwnHover };
}
