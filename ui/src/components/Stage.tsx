import { useEffect, useState, type CSSProperties, type DragEvent, type ReactNode, type RefObject, type WheelEvent } from 'react';
import type { Dock } from '../bridge/bridge';
import type { SnapTarget } from '../lib/drag';
import type { ExpandDirection, Size } from '../lib/geometry';
import type { PositionApi } from '../hooks/usePosition';

export interface NotchFlags {
  ready: boolean;
  expanded: boolean;
  side: boolean;
  dragging: boolean;
  hidden: boolean;
}

/** Outside the shell the page handles hover and file drops itself. */
export interface PreviewHandlers {
  setHover(on: boolean): void;
  setDropping(on: boolean): void;
  onFiles(files: File[]): void;
}

export interface StageProps {
  notchRef: RefObject<HTMLDivElement>;
  dock: Dock;
  taskbarEdge: string;
  direction: ExpandDirection;
  size: Size;
  flags: NotchFlags;
  snapTarget: SnapTarget | null;
  pointerHandlers: PositionApi['handlers'];
  onWheel(e: WheelEvent<HTMLElement>): void;
  preview: PreviewHandlers | null;
  collapsed: ReactNode;
  expandedLayer: ReactNode;
}

const hasFiles = (e: DragEvent): boolean => Array.from(e.dataTransfer?.types ?? []).includes('Files');

export function notchClassName(f: NotchFlags): string {
  return [
    'notch',
    f.ready && 'is-ready',
    f.expanded && 'is-expanded',
    f.side && 'is-side',
    f.dragging && 'is-dragging',
    f.hidden && 'is-hidden',
  ]
    .filter(Boolean)
    .join(' ');
}

export function notchStyle(size: Size, expanded: boolean, side: boolean): CSSProperties {
  const vars = { '--notch-w': `${size.width}px`, '--notch-h': `${size.height}px` } as CSSProperties;
  if (expanded || side) return { ...vars, width: size.width, height: size.height };
  // A collapsed horizontal notch grows with its content up to 340 px.
  return { ...vars, minWidth: size.width, maxWidth: 340, height: size.height };
}

/** Longest layer fade (the expanded layer's 40 ms delay and 0.16 s fade) with a margin. */
export const LAYER_SETTLE_MS = 250;

/** `value` once it has held for `ms`: the state the layers' fades have reached. */
function useSettled(value: boolean, ms: number): boolean {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return settled;
}

export function Stage(p: StageProps) {
  const { flags, preview } = p;
  // The layer that has faded out sleeps: it is neither laid out nor painted, and its
  // animations stand still, until it is about to show again.
  const settledExpanded = useSettled(flags.expanded, LAYER_SETTLE_MS);
  const collapsedAsleep = flags.expanded && settledExpanded;
  const expandedAsleep = !flags.expanded && !settledExpanded;
  const dropHandlers = preview
    ? {
        onMouseEnter: () => preview.setHover(true),
        onMouseLeave: () => preview.setHover(false),
        onDragOver: (e: DragEvent<HTMLDivElement>) => {
          if (!hasFiles(e)) return;
          e.preventDefault();
          e.dataTransfer.dropEffect = 'copy';
          preview.setDropping(true);
        },
        onDragLeave: (e: DragEvent<HTMLDivElement>) => {
          const to = e.relatedTarget;
          if (to instanceof Node && e.currentTarget.contains(to)) return;
          preview.setDropping(false);
        },
        onDrop: (e: DragEvent<HTMLDivElement>) => {
          e.preventDefault();
          preview.setDropping(false);
          const files = Array.from(e.dataTransfer?.files ?? []);
          if (files.length > 0) preview.onFiles(files);
        },
      }
    : {};

  return (
    <div className={`stage dock-${p.dock}`} data-bar={p.taskbarEdge} data-expand={p.direction}>
      {p.snapTarget ? <div className={`snap-hint snap-${p.snapTarget}`} aria-hidden="true" /> : null}
      <div
        ref={p.notchRef}
        className={notchClassName(flags)}
        style={notchStyle(p.size, flags.expanded, flags.side)}
        onWheel={p.onWheel}
        {...p.pointerHandlers}
        {...dropHandlers}
      >
        <span className="notch-shape" aria-hidden="true" />
        <div className="notch-face">
          <div className={`layer layer-collapsed${collapsedAsleep ? ' is-asleep' : ''}`} aria-hidden={flags.expanded}>
            {p.collapsed}
          </div>
          <div className={`layer layer-expanded${expandedAsleep ? ' is-asleep' : ''}`} aria-hidden={!flags.expanded}>
            {p.expandedLayer}
          </div>
        </div>
      </div>
    </div>
  );
}
