import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type DragEvent,
  type PointerEvent,
} from 'react';
import { inShell, invokeSafe, subscribe, type Dock, type DockState } from '../bridge/bridge';
import { nearestEdge, pastThreshold, primaryHeld, startsDockDrag, type SnapTarget } from '../lib/drag';
import type { NotchSettings, PositionMode } from '../lib/settings';

const dockOfMode = (mode: string): Dock => (mode === 'smart' ? 'top' : (mode as Dock));
const isDock = (value: unknown): value is Dock =>
  value === 'top' || value === 'taskbar' || value === 'left' || value === 'right';

/**
 * How often a drag asks the host whether it is still under way. The host ends a drag whose button
 * came up where the page could not see it (over another window, or while the page was busy).
 */
export const DRAG_CHECK_MS = 250;

export interface PositionApi {
  dock: Dock;
  taskbarEdge: string;
  dragging: boolean;
  snapTarget: SnapTarget | null;
  handlers: {
    onPointerDown(e: PointerEvent<HTMLElement>): void;
    onPointerMove(e: PointerEvent<HTMLElement>): void;
    onPointerUp(): void;
    onPointerCancel(): void;
    onLostPointerCapture(): void;
    onDragStart(e: DragEvent<HTMLElement>): void;
  };
}

/** The window's rectangle on the screen, in CSS pixels. */
function windowRect(): { left: number; top: number; width: number; height: number } {
  return { left: window.screenX, top: window.screenY, width: window.innerWidth, height: window.innerHeight };
}

export function usePosition(
  settings: NotchSettings,
  update: (p: Partial<NotchSettings>) => void,
): PositionApi {
  const [dock, setDock] = useState<Dock>(() => dockOfMode(settings.positionMode));
  const [taskbarEdge, setTaskbarEdge] = useState('bottom');
  const [dragging, setDragging] = useState(false);
  const [snapTarget, setSnapTarget] = useState<SnapTarget | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  const started = useRef(false);
  const snapRef = useRef<SnapTarget | null>(null);
  // Undoes what a press set up beyond the notch element: window listeners and the drag's check.
  const teardown = useRef<(() => void) | null>(null);
  const dockRef = useRef(dock);
  dockRef.current = dock;

  const applyDockState = useCallback((s: DockState | null | undefined): boolean => {
    if (!s || !s.dock) return false;
    setDock(s.dock);
    if (s.taskbarEdge) setTaskbarEdge(s.taskbarEdge);
    return true;
  }, []);

  const { positionMode, moveAutomatically, hideInFullscreen, snapWhenDragged, lockPosition } = settings;
  useEffect(() => {
    let mounted = true;
    const prefs = {
      mode: positionMode,
      moveAutomatically: moveAutomatically && !lockPosition,
      hideInFullscreen,
      snapWhenDragged: snapWhenDragged && !lockPosition,
    };
    void invokeSafe('set_position_prefs', { prefs }).then((reply) => {
      if (!mounted) return;
      if (!applyDockState(reply) && !inShell) setDock(dockOfMode(positionMode));
    });
    return () => {
      mounted = false;
    };
  }, [positionMode, moveAutomatically, hideInFullscreen, snapWhenDragged, lockPosition, applyDockState]);

  useEffect(() => subscribe('dock-changed', (s) => applyDockState(s)), [applyDockState]);
  // A drag the host made for a press it kept from the page (as the panel opened under it) ends
  // here: the dock it reached is the position from now on, as after the page's own drags.
  useEffect(
    () =>
      subscribe('dock-dragged', (next) => {
        if (!isDock(next)) return;
        setDock(next);
        update({ positionMode: next as PositionMode });
      }),
    [update],
  );

  // Ends the press, however the button came up; once per press.
  const finish = useCallback((): void => {
    if (!start.current) return;
    start.current = null;
    teardown.current?.();
    teardown.current = null;
    const wasDragging = started.current;
    started.current = false;
    setDragging(false);
    const target = snapRef.current;
    snapRef.current = null;
    setSnapTarget(null);
    if (!wasDragging) return;
    if (!inShell) {
      if (target) {
        setDock(target);
        update({ positionMode: target as PositionMode });
      }
      return;
    }
    void invokeSafe('dock_drag_end').then((reply) => {
      const next: Dock = reply?.dock ?? target ?? dockRef.current;
      if (reply?.taskbarEdge) setTaskbarEdge(reply.taskbarEdge);
      setDock(next);
      update({ positionMode: next as PositionMode });
    });
  }, [update]);

  useEffect(() => () => teardown.current?.(), []);

  // A null reply inside the shell: the host has no drag any more (it saw the button come up). Only
  // a question asked once the drag's start was sent can say so; one asked before it (a focus change
  // between the press and the first move) is answered "no drag" and may arrive after that move.
  const followHost = useCallback(
    (press: object): void => {
      if (!started.current) return;
      void invokeSafe('dock_drag_update').then((reply) => {
        if (reply === null && inShell && start.current === press && started.current) finish();
      });
    },
    [finish],
  );

  const canDrag = snapWhenDragged && !lockPosition;

  const onPointerDown = (e: PointerEvent<HTMLElement>): void => {
    if (!canDrag || e.button !== 0 || !startsDockDrag(e.target)) return;
    finish();
    const press = { x: e.screenX, y: e.screenY };
    start.current = press;
    started.current = false;
    // A selection left on the page would turn this press into a native drag of its text.
    window.getSelection()?.removeAllRanges();
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      // Without the capture the release is still heard on the window below.
    }
    const release = (): void => finish();
    // Inside the shell the window keeps the pointer while the button is held, whoever has the
    // keyboard: a focus change that lands during the press (the keyboard handed back after an
    // earlier closing, late on a busy machine) does not end it. The host knows whether its drag
    // is still under way; a press not yet a drag ends with its release or a move without the button.
    const lostFocus = inShell ? (): void => followHost(press) : release;
    window.addEventListener('pointerup', release, true);
    window.addEventListener('blur', lostFocus);
    teardown.current = () => {
      window.removeEventListener('pointerup', release, true);
      window.removeEventListener('blur', lostFocus);
    };
  };

  const onPointerMove = (e: PointerEvent<HTMLElement>): void => {
    const s = start.current;
    if (!s) return;
    if (!primaryHeld(e.buttons)) {
      finish();
      return;
    }
    if (!started.current) {
      if (!pastThreshold(e.screenX - s.x, e.screenY - s.y)) return;
      started.current = true;
      setDragging(true);
      void invokeSafe('dock_drag_start');
      if (inShell) {
        const check = window.setInterval(() => followHost(s), DRAG_CHECK_MS);
        const before = teardown.current;
        teardown.current = () => {
          window.clearInterval(check);
          before?.();
        };
      }
    }
    const target = nearestEdge(e.screenX, e.screenY, windowRect());
    snapRef.current = target;
    setSnapTarget(target);
    followHost(s);
  };

  // The press owns the pointer: the engine's own drag of whatever is under it never starts.
  const onDragStart = (e: DragEvent<HTMLElement>): void => {
    if (start.current) e.preventDefault();
  };

  return {
    dock,
    taskbarEdge,
    dragging,
    snapTarget,
    handlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp: finish,
      onPointerCancel: finish,
      onLostPointerCapture: finish,
      onDragStart,
    },
  };
}
