export const DRAG_THRESHOLD_PX = 8;

export type SnapTarget = 'top' | 'taskbar' | 'left' | 'right';

export function pastThreshold(dx: number, dy: number): boolean {
  return dx * dx + dy * dy >= DRAG_THRESHOLD_PX * DRAG_THRESHOLD_PX;
}

/** The primary button is among the held `buttons` of a pointer or mouse event. */
export function primaryHeld(buttons: number): boolean {
  return (buttons & 1) === 1;
}

export interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The window edge nearest to the pointer; ties go top, bottom, left, right. */
export function nearestEdge(x: number, y: number, r: ScreenRect): SnapTarget {
  const candidates: [SnapTarget, number][] = [
    ['top', Math.abs(y - r.top)],
    ['taskbar', Math.abs(r.top + r.height - y)],
    ['left', Math.abs(x - r.left)],
    ['right', Math.abs(r.left + r.width - x)],
  ];
  let best = candidates[0]!;
  for (const c of candidates) if (c[1] < best[1]) best = c;
  return best[0];
}

const NO_DRAG_SELECTOR =
  'button, input, textarea, a, select, option, [role="slider"], [role="option"], [role="listbox"], [data-no-drag], [draggable="true"]';

/** A press on a control or a draggable element never starts a dock drag. */
export function startsDockDrag(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true;
  return target.closest(NO_DRAG_SELECTOR) == null;
}
