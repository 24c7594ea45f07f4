import { useState } from 'react';
import { ChevronRight, Music, Pause, Play, Repeat, Shuffle, SkipBack, SkipForward, Volume, Volume2 } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { ArtworkTile, EmptyState } from '../../components/widgets/widgets';
import { mediaAction, sourceLabel } from '../../holders/media';
import { ProgressBar } from './ProgressBar';
import { QueueBox } from './QueueBox';
import './media.css';

function PlayerVolume({ volume }: { volume: number }) {
  const p = Math.round(volume * 100);
  return (
    <div className="media-volume" title={`Player volume ${p}%`}>
      {p > 5 ? <Volume2 size={15} aria-hidden="true" style={{ opacity: p > 55 ? 1 : 0.45 }} /> : <Volume size={15} aria-hidden="true" />}
      <input
        type="range"
        min={0}
        max={100}
        value={p}
        aria-label="Player volume"
        data-no-drag=""
        onChange={(e) => mediaAction('volume', Number(e.target.value) / 100)}
      />
    </div>
  );
}

export default function MediaPage() {
  const np = usePanel().holders.media.nowPlaying;
  const [shuffle, setShuffle] = useState(false);
  const [repeat, setRepeat] = useState(false);
  if (!np?.title) return <EmptyState>Nothing playing</EmptyState>;
  const label = sourceLabel(np.source);
  return (
    <div className="panel-content media-panel">
      <button type="button" className="album-art" title={label} aria-label={label} onClick={() => mediaAction('open')}>
        {np.artworkUrl ? <ArtworkTile src={np.artworkUrl} size={220} /> : <Music size={48} aria-hidden="true" />}
      </button>
      <div className="media-main">
        <div className="eyebrow">{np.artist || 'Unknown artist'}</div>
        <h2 className="media-title">{np.title}</h2>
        <div className="media-sub">{[np.album, label].filter(Boolean).join(' · ')}</div>
        <QueueBox title={np.title} artworkUrl={np.artworkUrl} />
        <ProgressBar position={np.position} duration={np.duration} />
        <div className="media-transport">
          <button type="button" title="Shuffle" aria-label="Shuffle" aria-pressed={shuffle} onClick={() => setShuffle((v) => !v)}>
            <Shuffle size={16} aria-hidden="true" />
          </button>
          <button type="button" title="Previous" aria-label="Previous track" disabled={!np.canPrevious} onClick={() => mediaAction('previous')}>
            <SkipBack size={18} aria-hidden="true" />
          </button>
          <button type="button" className="media-play" title={np.isPlaying ? 'Pause' : 'Play'} aria-label={np.isPlaying ? 'Pause' : 'Play'} onClick={() => mediaAction('toggle')}>
            {np.isPlaying ? <Pause size={20} aria-hidden="true" /> : <Play size={20} aria-hidden="true" />}
          </button>
          <button type="button" title="Next" aria-label="Next track" disabled={!np.canNext} onClick={() => mediaAction('next')}>
            <SkipForward size={18} aria-hidden="true" />
          </button>
          <button type="button" title="Repeat" aria-label="Repeat" aria-pressed={repeat} onClick={() => setRepeat((v) => !v)}>
            <Repeat size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="media-foot">
          {np.volume != null ? <PlayerVolume volume={np.volume} /> : null}
          <div className="media-upnext">
            <span>Up next</span>
            <button type="button" onClick={() => mediaAction('next')}>
              Continue radio <ChevronRight size={14} aria-hidden="true" />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
