// Small drawings of the Tokens tool.
import type { ReactNode } from 'react';
import { compactCount } from '../../lib/format';
import { barHeights, barList, linePoints, type BarItem, type WeekRow } from './tokensView';

const CIRC = 2 * Math.PI * 16;

export function Ring({ value, size, label, children }: { value: number; size: number; label: string; children: ReactNode }) {
  const v = Math.min(100, Math.max(0, value));
  return (
    <div className="tok-ring" role="img" aria-label={label} style={{ width: size, height: size }}>
      <svg viewBox="0 0 42 42">
        <circle className="tok-track" cx="21" cy="21" r="16" fill="none" strokeWidth="4" />
        {v > 0 ? (
          <circle
            className="tok-arc" cx="21" cy="21" r="16" fill="none" strokeWidth="4"
            strokeDasharray={`${(v / 100) * CIRC} ${CIRC}`} transform="rotate(-90 21 21)"
          />
        ) : null}
      </svg>
      <span className="tok-ring-centre">{children}</span>
    </div>
  );
}

const tip = (r: WeekRow): string => `${r.full}: ${compactCount(r.tokens)}`;

export function BarChart({ week }: { week: WeekRow[] }) {
  const heights = barHeights(week.map((r) => r.tokens));
  return (
    <div className="tok-bars" role="img" aria-label="Usage per day, last 7 days">
      {week.map((r, i) => (
        <div key={r.key} className={`tok-col${r.today ? ' is-today' : ''}`} title={tip(r)}>
          <span className="tok-bar"><i style={{ height: `${heights[i]}%` }} /></span>
          <span className="tok-day">{r.weekday}</span>
        </div>
      ))}
    </div>
  );
}

export function LineChart({ week, area }: { week: WeekRow[]; area: boolean }) {
  const pts = linePoints(week.map((r) => r.tokens));
  const line = pts.map((p) => `${+p.x.toFixed(2)},${+p.y.toFixed(2)}`).join(' ');
  return (
    <div className="tok-line">
      <svg viewBox="0 0 300 80" preserveAspectRatio="none" role="img" aria-label={area ? 'Weekly token trend' : 'Daily spark'}>
        {area ? <polygon className="tok-area" points={`14,70 ${line} 286,70`} /> : null}
        <polyline points={line} fill="none" stroke="currentColor" strokeWidth="2" vectorEffect="non-scaling-stroke" />
        {pts.map((p, i) => (
          <circle key={week[i]!.key} className={week[i]!.today ? 'is-today' : undefined} cx={p.x} cy={p.y} r="3">
            <title>{tip(week[i]!)}</title>
          </circle>
        ))}
      </svg>
      <div className="tok-days">{week.map((r) => <span key={r.key}>{r.weekday}</span>)}</div>
    </div>
  );
}

export function SplitBar({ input, output }: { input: number; output: number }) {
  const sum = input + output || 1;
  return (
    <div>
      <div className="tok-split" role="img" aria-label="Input versus output">
        <i className="seg-0" style={{ width: `${(input / sum) * 100}%` }} />
        <i className="seg-1" style={{ width: `${(output / sum) * 100}%` }} />
      </div>
      <div className="tok-split-keys dim">
        <span>{`In ${compactCount(input)}`}</span>
        <span>{`Out ${compactCount(output)}`}</span>
      </div>
    </div>
  );
}

export function BarList({ items, shares }: { items: BarItem[]; shares: boolean }) {
  const rows = barList(items, shares);
  if (rows.length === 0) return <div className="dim">No model mix yet.</div>;
  return (
    <div className="tok-list">
      {rows.map((r, i) => (
        <div key={r.name} className="tok-list-row">
          <span>{r.name}</span>
          <span className="tok-list-rail"><i className={`seg-${i % 4}`} style={{ width: `${r.width}%` }} /></span>
          <span>{r.text}</span>
        </div>
      ))}
    </div>
  );
}
