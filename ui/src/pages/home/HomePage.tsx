import { memo } from 'react';
import { invokeSafe } from '../../bridge/bridge';
import { usePanel, usePanelNow, usePanelSystem } from '../../components/PanelContext';
import { LoadRing, StatCard } from '../../components/widgets/widgets';
import { dateLabel, greeting, isNight } from '../../lib/format';
import { QuickSliders } from '../media/QuickSliders';
import { loadTone, percentOf } from '../system/meters';
import { WeatherIcon } from '../weather/WeatherIcon';
import { focusCard, joinButton, noticesCard, playingCard, systemCard, upNextCard, weatherCard } from './homeCards';
import '../tools.css';

const MINUTE_MS = 60_000;

// The panel's time ticks every second, but the page only shows the date, the greeting and day or
// night: the page renders again at the minute, and the system card alone follows the readings.
export default function HomePage() {
  const minute = Math.floor(usePanelNow() / MINUTE_MS) * MINUTE_MS;
  return <HomeView minute={minute} />;
}

const HomeView = memo(function HomeView({ minute }: { minute: number }) {
  const { holders, navigation } = usePanel();
  const d = new Date(minute);
  const w = holders.weather.state;
  const today = w.daily[0] ?? null;
  const next = holders.calendar.next;
  const join = joinButton(next);
  return (
    <div className="panel-content home-proto">
      <QuickSliders />
      <header className="home-head">
        <div className="dim">{dateLabel(d)}</div>
        <h2>{greeting(d)}</h2>
      </header>
      <div className="home-grid">
        <StatCard
          {...weatherCard({ ...w, today })}
          extra={w.available ? <WeatherIcon kind={w.kind} size={16} night={isNight(d)} /> : null}
          onClick={() => navigation.go('weather')}
        />
        <StatCard {...playingCard(holders.media.nowPlaying)} onClick={() => navigation.go('media')} />
        <SystemStatCard onClick={() => navigation.go('system')} />
        <div className="home-card-wrap">
          <StatCard {...upNextCard(next)} onClick={() => navigation.go('calendar')} />
          {join ? (
            <button
              type="button"
              className={`join-btn home-join${join.hot ? ' is-hot' : ''}`}
              title={join.tooltip}
              onClick={() => void invokeSafe('open_meeting', { url: join.url })}
            >
              {join.text}
            </button>
          ) : null}
        </div>
        <StatCard {...noticesCard(holders.notices.unread)} onClick={() => navigation.go('notifications')} />
        <StatCard
          {...focusCard(holders.timer.focusRunning, holders.timer.focusRemaining)}
          onClick={() => navigation.go('clock')}
        />
      </div>
    </div>
  );
});

function SystemStatCard({ onClick }: { onClick(): void }) {
  const { stats } = usePanelSystem();
  const cpu = percentOf(stats.cpu);
  return <StatCard {...systemCard(stats)} extra={<LoadRing value={cpu} tone={loadTone(cpu)} />} onClick={onClick} />;
}
