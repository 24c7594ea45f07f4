// Shared presentational widgets: stat card with sparkline, load ring,
// artwork tile, the empty-state line and a rate figure in its slot.
import { useEffect, useState, type ReactNode } from 'react';
import { Music } from 'lucide-react';
import { rateFigureScale } from '../../lib/rateFit';

export type Tone = 'info' | 'money' | 'warn' | 'nav' | 'neutral';
export type LoadTone = 'good' | 'mid' | 'warn' | 'muted';

/** Points of a sparkline in its 100 x 20 box, or null when there is nothing to draw. */
export function sparkPoints(values: number[]): string | null {
  if (values.length < 2) return null;
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const n = values.length;
  return values
    .map((v, i) => {
      const x = 3 + (i / Math.max(1, n - 1)) * 94;
      const y = 16 - ((v - lo) / Math.max(1, hi - lo)) * 12;
      return `${+x.toFixed(2)},${+y.toFixed(2)}`;
    })
    .join(' ');
}

export function Sparkline({ values }: { values: number[] }) {
  const points = sparkPoints(values);
  if (!points) return null;
  return (
    <svg className="stat-spark" viewBox="0 0 100 20" preserveAspectRatio="none" aria-hidden="true">
      <polyline points={points} fill="none" stroke="currentColor" strokeWidth="1.5" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export interface StatCardProps {
  label: string;
  value: string;
  delta?: { dir: 'up' | 'down'; text: string };
  hint?: string;
  tone?: Tone;
  spark?: number[];
  extra?: ReactNode;
  compact?: boolean;
  onClick?: () => void;
  children?: ReactNode;
}

export function StatCard({ label, value, delta, hint, tone = 'info', spark, extra, compact, onClick, children }: StatCardProps) {
  const body = (
    <>
      <div className="stat-top">
        <span className="stat-label">{label}</span>
        {extra}
      </div>
      <div className="stat-value" title={value}>{value}</div>
      {delta ? (
        <div className={`stat-delta is-${delta.dir}`}>{`${delta.dir === 'up' ? '↑' : '↓'} ${delta.text}`}</div>
      ) : hint ? (
        <div className="stat-delta is-hint" title={hint}>{hint}</div>
      ) : null}
      {spark && spark.length > 1 ? <Sparkline values={spark} /> : null}
      {children}
    </>
  );
  const className = `stat-card${compact ? ' is-compact' : ''}`;
  return onClick ? (
    <button type="button" className={className} data-tone={tone} onClick={onClick}>{body}</button>
  ) : (
    <article className={className} data-tone={tone}>{body}</article>
  );
}

export function LoadRing({ value, tone }: { value: number | null; tone: LoadTone }) {
  return (
    <div className={`sys-ring is-${tone}`}>
      <svg viewBox="0 0 42 42" aria-hidden="true">
        <circle className="sys-ring-track" cx="21" cy="21" r="15.9" fill="none" strokeWidth="3" />
        {value != null ? (
          <circle
            className="sys-ring-value"
            cx="21" cy="21" r="15.9" fill="none" strokeWidth="3"
            pathLength={100}
            strokeDasharray={`${value} ${100 - value}`}
            transform="rotate(-90 21 21)"
          />
        ) : null}
      </svg>
      <span className="sys-ring-text">{value != null ? `${value}%` : '--'}</span>
    </div>
  );
}

export function ArtworkTile({ src, size = 40, alt = '' }: { src: string | null; size?: number; alt?: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  // A new source clears the failure mark, so the next image is tried again.
  useEffect(() => setFailed(null), [src]);
  if (!src || failed === src) {
    return (
      <span className="media-art media-art-empty" style={{ width: size, height: size }} aria-hidden="true">
        <Music size={Math.round(size * 0.42)} />
      </span>
    );
  }
  return (
    <img className="media-art" src={src} alt={alt} width={size} height={size} style={{ objectFit: 'cover' }} onError={() => setFailed(src)} />
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return <div className="panel-empty">{children}</div>;
}

/**
 * A short-rate figure in a slot of fixed width (`rate-figure`, sized in the stylesheet for
 * RATE_SLOT_CHARS characters): a longer figure is drawn smaller inside it, so the slot and whatever
 * stands beside it never move as the rate changes.
 */
export function RateFigure({ text }: { text: string }) {
  const scale = rateFigureScale(text);
  return (
    <span className="rate-figure">
      <span style={scale < 1 ? { fontSize: `${scale}em` } : undefined}>{text}</span>
    </span>
  );
}
