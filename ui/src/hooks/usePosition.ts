import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';
import { inShell, invokeSafe, subscribe, type Dock, type DockState } from '../bridge/bridge';
import { nearestEdge, pastThreshold, startsDockDrag, type SnapTarget } from '../lib/drag';
import type { NotchSettings, PositionMode } from '../lib/settings';

const dockOfMode = (mode: string): Dock => (mode === 'smart' ? 'top' : (mode as Dock));

export interface PositionApi {
  dock: Dock;
  taskbarEdge: string;
  dragging: boolean;
  snapTarget: SnapTarget | null;
  handlers: {
    onPointerDown(e: PointerEvent<HTMLElement>): void;
    onPointerMove(e: PointerEvent<HTMLElement>): void;
    onPointerUp(e: PointerEvent<HTMLElement>): void;
    onPointerCancel(e: PointerEvent<HTMLElement>): void;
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

  const canDrag = snapWhenDragged && !lockPosition;

  const onPointerDown = (e: PointerEvent<HTMLElement>): void => {
    if (!canDrag || e.button !== 0 || !startsDockDrag(e.target)) return;
    start.current = { x: e.screenX, y: e.screenY };
    started.current = false;
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };

  const onPointerMove = (e: PointerEvent<HTMLElement>): void => {
    const s = start.current;
    if (!s) return;
    if (!started.current) {
      if (!pastThreshold(e.screenX - s.x, e.screenY - s.y)) return;
      started.current = true;
      setDragging(true);
      void invokeSafe('dock_drag_start');
    }
    const target = nearestEdge(e.screenX, e.screenY, windowRect());
    snapRef.current = target;
    setSnapTarget(target);
    void invokeSafe('dock_drag_update');
  };

  const finish = (): void => {
    const wasDragging = started.current;
    start.current = null;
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
  };

  return {
    dock,
    taskbarEdge,
    dragging,
    snapTarget,
    handlers: { onPointerDown, onPointerMove, onPointerUp: finish, onPointerCancel: finish },
  };
}
