import type { MutableRefObject } from 'react';
import { Camera, Mic, Moon, Sun, SunMedium, Video, Volume1, Volume2, VolumeX } from 'lucide-react';
import type { NowPlaying, OsdPayload, SensorStatus } from '../../bridge/bridge';
import type { NextEvent, NoticeItem, WeatherNow } from '../../holders/types';
import { relativeLabel } from '../../holders/types';
import { clockReading, isNight, stopwatchTime, timerTime } from '../../lib/format';
import type { CollapsedKind } from '../../lib/geometry';
import type { SlotItem } from '../../lib/slot';
import type { PeakRef } from '../../hooks/useLive';
import { ArtworkTile } from '../widgets/widgets';
import { Marquee } from './Marquee';
import { MusicBars } from './MusicBars';
import { RotatingSlot } from './RotatingSlot';

export interface CollapsedProps {
  kind: CollapsedKind;
  now: Date;
  slot: SlotItem[];
  weather: WeatherNow | null;
  nowPlaying: NowPlaying | null;
  focusRemaining: number;
  focusTotal: number;
  stopwatchMs: number;
  toast: NoticeItem | null;
  meeting: NextEvent | null;
  osd: OsdPayload | null;
  sensors: SensorStatus;
  peak: MutableRefObject<PeakRef>;
}

export function SensorLights({ sensors, compact = false }: { sensors: SensorStatus; compact?: boolean }) {
  if (!sensors.mic && !sensors.camera) return null;
  const size = compact ? 11 : 13;
  return (
    <span className={`privacy-lights${compact ? ' is-compact' : ''}`} role="group" aria-label="Sensors in use">
      {sensors.mic ? (
        <span className="privacy-light is-mic" title="Microphone in use">
          <Mic size={size} aria-hidden="true" />
          <i className="privacy-dot" />
        </span>
      ) : null}
      {sensors.camera ? (
        <span className="privacy-light is-cam" title="Camera in use">
          <Camera size={size} aria-hidden="true" />
          <i className="privacy-dot" />
        </span>
      ) : null}
    </span>
  );
}

function WeatherGlyph({ now }: { now: Date }) {
  const Icon = isNight(now) ? Moon : SunMedium;
  return <Icon size={13} aria-hidden="true" />;
}

function SlotContent({ item, now }: { item: SlotItem; now: Date }) {
  if (item.id === 'weather') {
    return (
      <>
        <WeatherGlyph now={now} /> {item.text}
      </>
    );
  }
  return <>{item.text}</>;
}

function OsdView({ osd }: { osd: OsdPayload }) {
  const value = Math.round(osd.value);
  const level = osd.muted ? 0 : value;
  const label = `${osd.kind === 'brightness' ? 'Brightness' : 'Volume'} ${value}%`;
  const Icon =
    osd.kind === 'brightness' ? Sun : osd.muted || value === 0 ? VolumeX : value < 50 ? Volume1 : Volume2;
  return (
    <div className="collapsed is-osd" role="status" aria-label={label}>
      <Icon size={15} aria-hidden="true" />
      <span className="osd-track"><span className="osd-fill" style={{ width: `${level}%` }} /></span>
      <span className="osd-value">{osd.muted ? 'Muted' : value}</span>
    </div>
  );
}

export function CollapsedView(p: CollapsedProps) {
  const lights = <SensorLights sensors={p.sensors} compact />;
  switch (p.kind) {
    case 'osd':
      return p.osd ? <OsdView osd={p.osd} /> : null;
    case 'music': {
      const np = p.nowPlaying;
      return (
        <div className="collapsed is-music">
          <ArtworkTile src={np?.artworkUrl ?? null} size={22} />
          <span className="music-text">
            <Marquee text={np?.title ?? ''} className="music-title" />
            {np?.artist ? <Marquee text={np.artist} className="music-artist" /> : null}
          </span>
          <MusicBars peak={p.peak} />
          {lights}
        </div>
      );
    }
    case 'timer': {
      const total = p.focusTotal > 0 ? p.focusTotal : 1;
      const progress = Math.min(1, Math.max(0, (p.focusTotal - p.focusRemaining) / total));
      return (
        <div className="collapsed is-timer">
          <span className="timer-value">{timerTime(p.focusRemaining)}</span>
          <span className="timer-word">Focus</span>
          <span className="timer-progress"><span style={{ width: `${progress * 100}%` }} /></span>
          {lights}
        </div>
      );
    }
    case 'stopwatch':
      return (
        <div className="collapsed is-timer">
          <span className="timer-value">{stopwatchTime(p.stopwatchMs)}</span>
          <span className="timer-word">Stopwatch</span>
          {lights}
        </div>
      );
    case 'notice': {
      const t = p.toast;
      if (!t) return null;
      const motion = t.motion ?? null;
      const text = motion ? t.body : t.body ? `${t.app} · ${t.body}` : t.app;
      return (
        <div className="collapsed">
          <span className="notice-wrap" style={motion && t.color ? { color: t.color } : undefined}>
            <Marquee text={text} className={motion ? `is-flash is-${motion}` : 'notice-line'} />
          </span>
          {lights}
        </div>
      );
    }
    case 'meeting': {
      const m = p.meeting;
      if (!m) return null;
      const line = `${m.live ? 'Now' : relativeLabel(m)}${m.join ? ' · hover to join' : ''}`;
      return (
        <div className={`collapsed is-meeting${m.live ? ' is-live' : ''}`}>
          <Video size={15} aria-hidden="true" className="meeting-icon" />
          <span className="meeting-text">
            <Marquee text={m.title} />
            <span className="dim">{line}</span>
          </span>
          {lights}
        </div>
      );
    }
    default: {
      const clock = clockReading(p.now);
      return (
        <div className="collapsed">
          <span className="clock">
            {clock.body}
            <span className="meridiem">{clock.meridiem}</span>
          </span>
          <RotatingSlot items={p.slot} render={(item) => <SlotContent item={item} now={p.now} />} />
          {lights}
        </div>
      );
    }
  }
}

