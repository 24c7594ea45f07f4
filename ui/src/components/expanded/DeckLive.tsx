import { ArrowDown, BatteryMedium, Pause, Play, Settings, SkipForward, Timer, Video } from 'lucide-react';
import { invokeSafe, type SystemStats } from '../../bridge/bridge';
import { relativeLabel } from '../../holders/types';
import { clockReading, dateLabel, isNight, rateShort, timeLabel, timerTime } from '../../lib/format';
import { SensorLights } from '../collapsed/CollapsedView';
import { DeckQuick } from '../../pages/controls/DeckQuick';
import { usePanel, usePanelNow, usePanelSystem } from '../PanelContext';
import { ArtworkTile, RateFigure } from '../widgets/widgets';
import { WeatherIcon } from '../../pages/weather/WeatherIcon';

const pct = (v: number): string => (Number.isFinite(v) ? `${Math.round(v)}%` : '--');
// Its cells stand side by side without words between them, so the foot's button is named in full.
const sysName = (s: SystemStats): string =>
  `CPU ${pct(s.cpu)}, RAM ${pct(s.ram)}, ${s.battery != null ? `battery ${Math.round(s.battery)}%` : `down ${rateShort(s.downBps)}`}`;

function LiveLine({ lead, title, detail, live, progress, onOpen, actions }: {
  lead: React.ReactNode;
  title: string;
  detail: string;
  live: boolean;
  progress?: number | null;
  onOpen(): void;
  actions?: React.ReactNode;
}) {
  return (
    <div className={`deck-line${live ? ' is-live' : ''}`}>
      <button type="button" className="deck-line-open" onClick={onOpen}>
        <span className="deck-line-lead">{lead}</span>
        <span className="deck-line-text">
          <span className="deck-line-title">{title}</span>
          <span className="deck-line-detail">{detail}</span>
        </span>
      </button>
      {actions ? <span className="deck-line-actions">{actions}</span> : null}
      {progress != null ? (
        <span className="deck-line-progress"><span style={{ width: `${Math.min(1, progress) * 100}%` }} /></span>
      ) : null}
    </div>
  );
}

export function DeckLive() {
  const { holders, navigation } = usePanel();
  const now = usePanelNow();
  const date = new Date(now);
  const clock = clockReading(date);
  const { media, calendar, timer, weather } = holders;
  const system = usePanelSystem();
  const np = media.nowPlaying;
  const w = weather.current;
  const next = calendar.next;
  let mediaProgress: number | null = null;
  if (np && np.duration && np.duration > 0 && np.position != null) {
    const advanced = np.isPlaying ? (now - np.capturedAt) / 1000 : 0;
    mediaProgress = Math.max(0, (np.position + advanced) / np.duration);
  }
  const focusElapsed = timer.focusRemaining < timer.focusTotal;
  return (
    <aside className="deck-live" aria-label="At a glance">
      <div className="deck-clock">
        {clock.body}
        <span className="meridiem">{clock.meridiem}</span>
      </div>
      <div className="deck-date">
        <span className="deck-date-text">{dateLabel(date)}</span>
        {w ? (
          <button
            type="button"
            className="deck-weather"
            aria-label={`${Math.round(w.temperature)}°, ${w.condition || 'weather'}. Open Weather`}
            onClick={() => navigation.go('weather')}
          >
            <WeatherIcon kind={weather.state.kind} size={13} night={isNight(date)} />
            {`${Math.round(w.temperature)}°`}
          </button>
        ) : null}
      </div>
      {np?.title ? (
        <LiveLine
          lead={<ArtworkTile src={np.artworkUrl} size={32} />}
          title={np.title}
          detail={np.artist || np.source || ''}
          live={np.isPlaying}
          progress={mediaProgress}
          onOpen={() => navigation.go('media')}
          actions={
            <>
              <button type="button" aria-label={np.isPlaying ? 'Pause' : 'Play'} title={np.isPlaying ? 'Pause' : 'Play'} onClick={() => void invokeSafe('media_control', { action: 'toggle', value: null })}>
                {np.isPlaying ? <Pause size={14} /> : <Play size={14} />}
              </button>
              <button type="button" aria-label="Next track" title="Next track" disabled={!np.canNext} onClick={() => void invokeSafe('media_control', { action: 'next', value: null })}>
                <SkipForward size={14} />
              </button>
            </>
          }
        />
      ) : null}
      {next ? (
        <LiveLine
          lead={<Video size={18} aria-hidden="true" />}
          title={next.title}
          detail={`${timeLabel(next.start)} · ${relativeLabel(next)}`}
          live={next.live || next.inMinutes <= 10}
          onOpen={() => navigation.go('calendar')}
          actions={
            next.join ? (
              <button
                type="button"
                className={`join-btn${next.live || next.inMinutes <= 10 ? ' is-hot' : ''}`}
                title={`Join ${next.join.label || 'meeting'}`}
                onClick={() => void invokeSafe('open_meeting', { url: next.join!.url })}
              >
                Join
              </button>
            ) : null
          }
        />
      ) : null}
      <LiveLine
        lead={<Timer size={18} aria-hidden="true" />}
        title={timerTime(timer.focusRemaining)}
        detail={timer.focusRunning ? 'Focusing' : focusElapsed ? 'Paused' : 'Focus timer'}
        live={timer.focusRunning}
        progress={timer.focusRunning || focusElapsed ? (timer.focusTotal - timer.focusRemaining) / Math.max(1, timer.focusTotal) : null}
        onOpen={() => navigation.go('clock')}
        actions={
          <button type="button" aria-label={timer.focusRunning ? 'Pause focus' : 'Start focus'} title={timer.focusRunning ? 'Pause focus' : 'Start focus'} onClick={timer.toggleFocus}>
            {timer.focusRunning ? <Pause size={14} /> : <Play size={14} />}
          </button>
        }
      />
      <div className="deck-quick"><DeckQuick /></div>
      <div className="deck-foot">
        <button type="button" className="deck-sys" title="Open System" aria-label={sysName(system.stats)} onClick={() => navigation.go('system')}>
          <span className="deck-stat"><span className="deck-stat-label">CPU</span> <span>{pct(system.stats.cpu)}</span></span>
          <span className="deck-stat"><span className="deck-stat-label">RAM</span> <span>{pct(system.stats.ram)}</span></span>
          {system.stats.battery != null ? (
            <span className="deck-stat">
              <span className="deck-stat-label"><BatteryMedium size={12} aria-hidden="true" /></span> <span>{Math.round(system.stats.battery)}%</span>
            </span>
          ) : (
            <span className="deck-stat is-rate">
              <span className="deck-stat-label"><ArrowDown size={12} aria-hidden="true" /></span> <RateFigure text={rateShort(system.stats.downBps)} />
            </span>
          )}
        </button>
        <SensorLights sensors={system.sensors} />
        <button type="button" className="chrome-btn" aria-label="Settings" title="Settings" onClick={() => navigation.go('settings')}>
          <Settings size={15} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
