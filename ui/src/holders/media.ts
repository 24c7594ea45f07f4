// The now-playing record, kept live for every view that shows the track.
import { useEffect, useMemo, useState } from 'react';
import { invokeSafe, subscribe, type NowPlaying } from '../bridge/bridge';

export const EMPTY_NOW_PLAYING: NowPlaying = {
  isPlaying: false, title: null, artist: null, album: null, artworkUrl: null, position: null,
  duration: null, source: null, volume: null, canNext: false, canPrevious: false, capturedAt: 0,
};

export const TICK_MS = 200;

/** A record without a title is no track at all; absent keys read as empty. */
export function normaliseNowPlaying(raw: unknown): NowPlaying {
  if (typeof raw !== 'object' || raw === null) return EMPTY_NOW_PLAYING;
  const r = raw as Partial<NowPlaying>;
  if (typeof r.title !== 'string' || r.title === '') return EMPTY_NOW_PLAYING;
  return { ...EMPTY_NOW_PLAYING, ...r };
}

export function livePosition(np: NowPlaying, now: number): number | null {
  if (np.position == null) return null;
  if (!np.isPlaying) return np.position;
  const p = np.position + Math.max(0, now - np.capturedAt) / 1000;
  return np.duration ? Math.min(p, np.duration) : p;
}

export function progressPercent(position: number | null, duration: number | null): number {
  if (position == null || !duration) return 0;
  return Math.min(100, Math.max(0, (position / duration) * 100));
}

const KNOWN_SOURCES: [string[], string][] = [
  [['spotify'], 'Spotify'],
  [['chrome'], 'Chrome'],
  [['msedge', 'edge'], 'Edge'],
  [['firefox'], 'Firefox'],
  [['vlc'], 'VLC'],
];

export function sourceLabel(source: string | null | undefined): string {
  if (!source) return 'Now playing';
  const lower = source.toLowerCase();
  for (const [needles, label] of KNOWN_SOURCES) if (needles.some((n) => lower.includes(n))) return label;
  const pieces = source.split(/[!\\/.]/).filter((p) => p !== '');
  return pieces.at(-1) ?? source;
}

// The single seek listener: the holder moves its bar at once on a seek.
type SeekListener = (seconds: number) => void;
let seekListener: SeekListener | null = null;

export function setSeekListener(listener: SeekListener): () => void {
  seekListener = listener;
  return () => {
    if (seekListener === listener) seekListener = null;
  };
}

/** Sends a transport action without waiting; a seek first moves the holder's record. */
export function mediaAction(action: string, value?: number): void {
  if (action === 'seek' && typeof value === 'number') seekListener?.(value);
  void invokeSafe('media_control', { action, value: value ?? null });
}

/** The now-playing record with its position advanced to the holder's clock. */
export function useMedia(): NowPlaying {
  const [record, setRecord] = useState<NowPlaying>(EMPTY_NOW_PLAYING);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let alive = true;
    void invokeSafe('now_playing').then((reply) => {
      if (alive) setRecord(normaliseNowPlaying(reply));
    });
    const unsubscribe = subscribe('media-update', (payload) => setRecord(normaliseNowPlaying(payload)));
    const unregister = setSeekListener((seconds) => {
      const t = Date.now();
      setRecord((r) => ({ ...r, position: seconds, capturedAt: t }));
      setNow(t);
    });
    return () => {
      alive = false;
      unsubscribe();
      unregister();
    };
  }, []);
  const ticking = record.isPlaying && record.duration != null;
  useEffect(() => {
    if (!ticking) return;
    const t = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(t);
  }, [ticking]);
  return useMemo(() => ({ ...record, position: livePosition(record, now) }), [record, now]);
}
