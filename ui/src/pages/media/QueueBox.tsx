import { useEffect, useRef, useState } from 'react';
import { invokeSafe } from '../../bridge/bridge';
import { ArtworkTile } from '../../components/widgets/widgets';

export interface QueueTrack {
  uri: string;
  name: string;
  artist: string;
  artworkUrl: string | null;
  current: boolean;
}

export const QUEUE_POLL_MS = 8000;
export const PLAY_SETTLE_MS = 700;

async function loadQueue(): Promise<QueueTrack[]> {
  const reply = await invokeSafe('media_queue');
  return Array.isArray(reply) ? (reply as unknown as QueueTrack[]) : [];
}

/** The music service's play queue; reloads on a cycle and whenever the track changes. */
export function QueueBox({ title, artworkUrl }: { title: string | null; artworkUrl: string | null }) {
  const [queue, setQueue] = useState<QueueTrack[] | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  // The settle wait after a play; a reply or a wait that ends after the box is gone changes nothing.
  const settle = useRef<{ alive: boolean; timer?: ReturnType<typeof setTimeout> }>({ alive: true });

  useEffect(() => {
    const s = settle.current;
    s.alive = true;
    return () => {
      s.alive = false;
      clearTimeout(s.timer);
    };
  }, []);

  useEffect(() => {
    let open = true;
    const load = (): void => {
      void loadQueue().then((q) => {
        if (open) setQueue(q);
      });
    };
    load();
    const t = setInterval(load, QUEUE_POLL_MS);
    return () => {
      open = false;
      clearInterval(t);
    };
  }, [title, reloads]);

  const play = (uri: string): void => {
    if (pending) return;
    setPending(uri);
    void invokeSafe('media_play_track', { uri }).then(() => {
      const s = settle.current;
      if (!s.alive) return;
      s.timer = setTimeout(() => {
        setPending(null);
        setReloads((n) => n + 1);
      }, PLAY_SETTLE_MS);
    });
  };

  return (
    <div className="media-stage lyrics queue-list">
      {queue == null ? (
        <p className="queue-note">Loading queue…</p>
      ) : queue.length === 0 ? (
        <p className="queue-note">No queue from Spotify</p>
      ) : (
        <>
          <div className="eyebrow">Queue</div>
          {queue.map((item, i) => (
            <button
              type="button"
              key={`${item.uri}#${i}`}
              className={`queue-item${item.current ? ' is-now' : ''}`}
              disabled={item.current || pending === item.uri}
              onClick={() => play(item.uri)}
            >
              <ArtworkTile src={item.artworkUrl || (item.current ? artworkUrl : null)} size={28} />
              <span className="queue-text">
                <span className="queue-name">{item.name}</span>
                <span className="queue-sub">{item.current ? 'Playing' : item.artist}</span>
              </span>
            </button>
          ))}
        </>
      )}
    </div>
  );
}
