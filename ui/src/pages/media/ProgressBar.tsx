import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { mediaAction, progressPercent } from '../../holders/media';
import { mediaTime } from '../../lib/format';

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Where a key press seeks to, or null for keys the bar ignores. */
export function keySeekTarget(key: string, position: number | null, duration: number): number | null {
  const p = position ?? 0;
  switch (key) {
    case 'ArrowLeft': return clamp(p - 5, 0, duration);
    case 'ArrowRight': return clamp(p + 5, 0, duration);
    case 'Home': return 0;
    case 'End': return duration;
    default: return null;
  }
}

export function ProgressBar({ position, duration }: { position: number | null; duration: number | null }) {
  const track = useRef<HTMLDivElement>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  const shown = dragged ?? position;
  const pct = progressPercent(shown, duration);

  const at = (e: PointerEvent<HTMLDivElement>): number => {
    const rect = track.current!.getBoundingClientRect();
    return clamp((e.clientX - rect.left) / Math.max(rect.width, 1), 0, 1) * (duration ?? 0);
  };
  const seek = (s: number): void => {
    if (!duration) return;
    mediaAction('seek', clamp(s, 0, duration));
  };
  const onDown = (e: PointerEvent<HTMLDivElement>): void => {
    if (!duration) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDragged(at(e));
  };
  const onMove = (e: PointerEvent<HTMLDivElement>): void => {
    if (dragged != null) setDragged(at(e));
  };
  const onUp = (): void => {
    if (dragged == null) return;
    seek(dragged);
    setDragged(null);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>): void => {
    if (!duration) return;
    const target = keySeekTarget(e.key, position, duration);
    if (target == null) return;
    e.preventDefault();
    e.stopPropagation();
    seek(target);
  };
  const remaining = duration == null || shown == null ? 'Live' : `-${mediaTime(Math.max(0, duration - shown))}`;
  return (
    <div className="media-progress">
      <div
        ref={track}
        className="media-track"
        role="slider"
        tabIndex={0}
        aria-label="Track position"
        aria-valuemin={0}
        aria-valuemax={duration ?? 0}
        aria-valuenow={shown ?? 0}
        aria-valuetext={`${mediaTime(shown)} of ${mediaTime(duration)}`}
        title="Seek"
        data-no-drag=""
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        onKeyDown={onKey}
      >
        <span className="media-fill" style={{ width: `${pct}%` }} />
        <span className="media-thumb" style={{ left: `${pct}%` }} />
      </div>
      <div className="media-times">
        <span>{mediaTime(shown)}</span>
        <span>{remaining}</span>
      </div>
    </div>
  );
}
