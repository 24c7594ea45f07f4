import type { WeatherKind } from '../../holders/weather';
import { iconTone } from './weatherView';
import './weatherIcon.css';

const CLOUD = 'M6 15h8.5a3.5 3.5 0 0 0 .4-6.98A5 5 0 0 0 5.3 9.6 2.8 2.8 0 0 0 6 15z';
const RAISED_CLOUD = 'M6 12h8.5a3.5 3.5 0 0 0 .4-6.98A5 5 0 0 0 5.3 6.6 2.8 2.8 0 0 0 6 12z';

function Shape({ kind, night }: { kind: WeatherKind | string; night: boolean }) {
  if ((kind === 'clear' || kind === 'partly') && night) {
    return <path data-shape="moon" d="M15.5 12.5A6 6 0 0 1 8 4.5a6 6 0 1 0 7.5 8z" />;
  }
  if (kind === 'clear' || kind === 'partly') {
    const rays = Array.from({ length: 8 }, (_, i) => {
      const a = (i * Math.PI) / 4;
      const x1 = 10 + Math.cos(a) * 5.5, y1 = 10 + Math.sin(a) * 5.5;
      const x2 = 10 + Math.cos(a) * 7.5, y2 = 10 + Math.sin(a) * 7.5;
      return <line key={i} x1={x1.toFixed(2)} y1={y1.toFixed(2)} x2={x2.toFixed(2)} y2={y2.toFixed(2)} />;
    });
    return <g data-shape="sun"><circle cx="10" cy="10" r="3.5" />{rays}</g>;
  }
  if (kind === 'rain') {
    return <g data-shape="rain"><path d={RAISED_CLOUD} /><line x1="7" y1="14" x2="6" y2="17" /><line x1="10" y1="14" x2="9" y2="17" /><line x1="13" y1="14" x2="12" y2="17" /></g>;
  }
  if (kind === 'snow') {
    return <g data-shape="snow"><path d={RAISED_CLOUD} />{[6, 9, 12, 15].map((x) => <circle key={x} cx={x} cy="16" r="0.6" />)}</g>;
  }
  if (kind === 'storm') {
    return <g data-shape="storm"><path d={RAISED_CLOUD} /><path d="M10.5 12.5 8.5 15.5h3l-2 3" /></g>;
  }
  if (kind === 'fog') {
    return <g data-shape="fog"><path d={CLOUD} /><line x1="4" y1="18" x2="16" y2="18" /></g>;
  }
  return <path data-shape="cloud" d={CLOUD} />;
}

/** A line icon for a weather kind, in the colour class of the kind and the time of day. */
export function WeatherIcon({ kind, size = 14, night = false }: { kind: WeatherKind | string; size?: number; night?: boolean }) {
  return (
    <span className={`weather-icon ${iconTone(kind, night)}`}>
      <svg width={size} height={size} viewBox="0 0 20 20" fill="none" stroke="currentColor" strokeWidth="1.5"
        strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <Shape kind={kind} night={night} />
      </svg>
    </span>
  );
}
