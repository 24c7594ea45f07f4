import { invokeSafe } from '../../bridge/bridge';
import { usePanel, usePanelNow, usePanelSystem } from '../../components/PanelContext';
import { LoadRing, StatCard } from '../../components/widgets/widgets';
import { dateLabel, greeting, isNight } from '../../lib/format';
import { QuickSliders } from '../media/QuickSliders';
import { loadTone, percentOf } from '../system/meters';
import { WeatherIcon } from '../weather/WeatherIcon';
import { focusCard, joinButton, noticesCard, playingCard, systemCard, upNextCard, weatherCard } from './homeCards';
import '../tools.css';

export default function HomePage() {
  const { holders, navigation } = usePanel();
  const now = usePanelNow();
  const d = new Date(now);
  const w = holders.weather.state;
  const today = w.daily[0] ?? null;
  const { stats } = usePanelSystem();
  const cpu = percentOf(stats.cpu);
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
        <StatCard
          {...systemCard(stats)}
          extra={<LoadRing value={cpu} tone={loadTone(cpu)} />}
          onClick={() => navigation.go('system')}
        />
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
}
