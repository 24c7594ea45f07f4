import type { Dock } from '../bridge/commands';
import type { IslandSize, WidthOption } from './settings';

export type ExpandDirection = 'down' | 'up' | 'left' | 'right';
export type CollapsedKind = 'osd' | 'timer' | 'stopwatch' | 'notice' | 'meeting' | 'music' | 'idle';

export interface Size {
  width: number;
  height: number;
}

export const SIZES = {
  collapsed: { width: 264, height: 40 },
  collapsedTaskbar: { width: 232, height: 40 },
  collapsedMusic: { width: 280, height: 40 },
  collapsedNotice: { width: 280, height: 40 },
  collapsedTimer: { width: 220, height: 40 },
  collapsedEdge: { width: 40, height: 264 },
  collapsedEdgeMusic: { width: 40, height: 280 },
  collapsedEdgeTimer: { width: 40, height: 220 },
  expanded: { width: 780, height: 580 },
  expandedSide: { width: 860, height: 580 },
  maximum: { width: 860, height: 660 },
} as const satisfies Record<string, Size>;

export const HIT_MARGIN = { width: 28, height: 14 } as const;

export function expandDirection(dock: Dock, taskbarEdge: string): ExpandDirection {
  switch (dock) {
    case 'top':
      return 'down';
    case 'left':
      return 'right';
    case 'right':
      return 'left';
    default:
      if (taskbarEdge === 'top') return 'down';
      if (taskbarEdge === 'left') return 'right';
      if (taskbarEdge === 'right') return 'left';
      return 'up';
  }
}

export const isSideDirection = (d: ExpandDirection): boolean => d === 'left' || d === 'right';

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export interface SizeInput {
  open: boolean;
  kind: CollapsedKind;
  dock: Dock;
  islandSize: IslandSize;
  layout: WidthOption;
  /** Only read on the taskbar dock. */
  taskbarEdge?: string;
}

export function notchSize({ open, kind, dock, islandSize, layout, taskbarEdge = 'bottom' }: SizeInput): Size {
  // A taskbar on a side edge gets the side sizes too, so the turned content
  // has a box of the right shape.
  const side = isSideDirection(expandDirection(dock, taskbarEdge));
  if (open) {
    const base = side ? SIZES.expandedSide : SIZES.expanded;
    let { width, height } = base;
    if (islandSize === 'small') {
      width -= 70;
      height -= 56;
    } else if (islandSize === 'large') {
      width += 60;
      height += 48;
    }
    if (layout === 'compact') width -= 80;
    else if (layout === 'wide') width += 80;
    return { width: clamp(width, 560, SIZES.maximum.width), height: clamp(height, 480, SIZES.maximum.height) };
  }
  const timerLike = kind === 'timer' || kind === 'stopwatch' || kind === 'osd';
  if (side) {
    if (kind === 'music' || kind === 'notice' || kind === 'meeting') return SIZES.collapsedEdgeMusic;
    if (timerLike) return SIZES.collapsedEdgeTimer;
    return SIZES.collapsedEdge;
  }
  if (kind === 'music') return SIZES.collapsedMusic;
  if (timerLike) return SIZES.collapsedTimer;
  if (kind === 'notice' || kind === 'meeting') return SIZES.collapsedNotice;
  return dock === 'taskbar' ? SIZES.collapsedTaskbar : SIZES.collapsed;
}

/** The rectangle reported to the host: the notch's layout size plus the hit margin. */
export function hitRect(layoutWidth: number, layoutHeight: number): Size {
  return {
    width: Math.round(layoutWidth) + HIT_MARGIN.width,
    height: Math.round(layoutHeight) + HIT_MARGIN.height,
  };
}

/**
 * The outline the notch draws, sent with its hit rect so that the host cuts the window to it where
 * the screen is not composited (CSS pixels): the corners' radii as the stylesheet gives them (the
 * host shrinks radii that overlap, as the stylesheet does) and the shoulders joining the notch to
 * the screen edge.
 */
export interface NotchOutline {
  radiusTopLeft: number;
  radiusTopRight: number;
  radiusBottomRight: number;
  radiusBottomLeft: number;
  shoulder: number;
}

/** A computed length in px ("26px", "999px"); anything else (a percentage, "auto", "") is 0. */
export function cssPixels(value: string): number {
  const m = /^\s*(-?\d*\.?\d+(?:e[+-]?\d+)?)px\b/i.exec(value);
  const px = m ? Number(m[1]) : 0;
  return Number.isFinite(px) && px > 0 ? px : 0;
}
