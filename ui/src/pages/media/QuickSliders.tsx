import { useCallback, useEffect, useRef, useState } from 'react';
import { Sun, SunDim, Volume1, Volume2, VolumeX } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { every } from '../../lib/pollClock';
import './media.css';

export const QUICK_POLL_MS = 2000;

export interface QuickState {
  volume: number | null;
  muted: boolean;
  brightness: number | null;
}

export const DEFAULT_QUICK: QuickState = { volume: null, muted: false, brightness: null };

const percent = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function readQuickState(reply: unknown): QuickState {
  if (typeof reply !== 'object' || reply === null) return DEFAULT_QUICK;
  const r = reply as Record<string, unknown>;
  return { volume: percent(r.volume), muted: r.muted === true, brightness: percent(r.brightness) };
}

type Held = { volume: boolean; brightness: boolean };

/**
 * Takes a polled answer over the shown state, except for a slider that is
 * being held: its value stays where the pointer put it. Mute is always taken.
 */
/** The state to show after a poll; the shown state itself when nothing changed, so nothing renders. */
export function mergeQuick(shown: QuickState, polled: QuickState, held: Held): QuickState {
  const next = {
    volume: held.volume ? shown.volume : polled.volume,
    brightness: held.brightness ? shown.brightness : polled.brightness,
    muted: polled.muted,
  };
  const same = next.volume === shown.volume && next.brightness === shown.brightness && next.muted === shown.muted;
  return same ? shown : next;
}

function VolumeIcon({ value, muted }: { value: number; muted: boolean }) {
  const Icon = muted || value === 0 ? VolumeX : value < 50 ? Volume1 : Volume2;
  return <Icon size={15} aria-hidden="true" />;
}

interface SliderProps {
  name: 'brightness' | 'volume';
  label: string;
  value: number | null;
  disabledTip: string;
  icon: React.ReactNode;
  onChange(v: number): void;
  onHold(on: boolean): void;
}

function Slider({ name, label, value, disabledTip, icon, onChange, onHold }: SliderProps) {
  const disabled = value == null;
  const shown = value ?? 0;
  return (
    <div className={`quick-slider quick-${name}${disabled ? ' is-disabled' : ''}`} title={disabled ? disabledTip : `${label} ${shown}%`}>
      {icon}
      <input
        type="range"
        min={0}
        max={100}
        value={shown}
        disabled={disabled}
        aria-label={label}
        data-no-drag=""
        style={{
          background: `linear-gradient(90deg, rgba(255,255,255,.85) ${shown}%, rgba(255,255,255,.18) ${shown}%)`,
        }}
        onPointerDown={() => onHold(true)}
        onPointerUp={() => onHold(false)}
        onPointerCancel={() => onHold(false)}
        onBlur={() => onHold(false)}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="quick-value">{shown}</span>
    </div>
  );
}

/** Display brightness and system volume, polled every 2 s. */
export function QuickSliders() {
  const [state, setState] = useState<QuickState>(DEFAULT_QUICK);
  const held = useRef<Held>({ volume: false, brightness: false });
  const alive = useRef(true);

  const poll = useCallback(() => {
    void invokeSafe('quick_state').then((reply) => {
      if (alive.current) setState((s) => mergeQuick(s, readQuickState(reply), held.current));
    });
  }, []);

  useEffect(() => {
    alive.current = true;
    poll();
    const stop = every(QUICK_POLL_MS, poll);
    return () => {
      alive.current = false;
      stop();
    };
  }, [poll]);

  const volume = state.volume == null ? null : state.muted ? 0 : state.volume;
  const brightness = state.brightness;
  return (
    <div className="home-sliders">
      <Slider
        name="brightness"
        label="Brightness"
        value={brightness}
        disabledTip="Brightness isn't adjustable on this display"
        icon={(brightness ?? 0) < 50 ? <SunDim size={15} aria-hidden="true" /> : <Sun size={15} aria-hidden="true" />}
        onHold={(on) => (held.current.brightness = on)}
        onChange={(v) => {
          setState((s) => ({ ...s, brightness: v }));
          void invokeSafe('set_brightness', { level: Math.round(v) });
        }}
      />
      <Slider
        name="volume"
        label="Volume"
        value={volume}
        disabledTip="No sound output"
        icon={
          <button
            type="button"
            className="quick-mute"
            aria-label={state.muted ? 'Unmute' : 'Mute'}
            onClick={() => void invokeSafe('toggle_system_mute').then(poll)}
          >
            <VolumeIcon value={volume ?? 0} muted={state.muted} />
          </button>
        }
        onHold={(on) => (held.current.volume = on)}
        onChange={(v) => {
          setState((s) => ({ ...s, volume: v, muted: false }));
          void invokeSafe('set_system_volume', { level: Math.round(v) });
        }}
      />
    </div>
  );
}
