import { useEffect, useState, type MutableRefObject } from 'react';
import { BAR_TICK_MS, barHeights, barTick, type BarState } from '../../lib/musicBars';
import type { PeakRef } from '../../hooks/useLive';

export function MusicBars({ peak }: { peak: MutableRefObject<PeakRef> }) {
  const [state, setState] = useState<BarState>({ level: 0, phase: 0 });
  useEffect(() => {
    const t = setInterval(() => {
      setState((s) => barTick(s, peak.current.value, peak.current.at, Date.now()));
    }, BAR_TICK_MS);
    return () => clearInterval(t);
  }, [peak]);
  return (
    <span className="music-bars" aria-hidden="true">
      {barHeights(state).map((h, i) => (
        <span key={i} className="music-bar" style={{ height: `${h}%` }} />
      ))}
    </span>
  );
}
