import { usePanel, usePanelNow } from '../../components/PanelContext';
import { EmptyState, StatCard } from '../../components/widgets/widgets';
import { WEATHER_UNAVAILABLE } from '../../holders/weather';
import { isNight } from '../../lib/format';
import { WeatherIcon } from './WeatherIcon';
import { highLow, updatedLine, weekBars } from './weatherView';
import './weather.css';

const deg = (v: number | null): string => (v == null ? '' : String(v));

export default function WeatherPage() {
  const { holders, side } = usePanel();
  const now = usePanelNow();
  const w = holders.weather.state;
  if (!w.available || w.temperature == null) return <EmptyState>{w.error || WEATHER_UNAVAILABLE}</EmptyState>;
  const night = isNight(new Date(now));
  const bars = weekBars(w.daily);
  return (
    <div className={`wx-split${side ? ' is-stacked' : ''}`}>
      <section className="wx-card wx-now">
        <div className="wx-location">{w.location || 'Local'}</div>
        <StatCard
          label={w.condition || 'Now'}
          value={`${w.temperature}°`}
          hint={w.feelsLike != null ? `Feels like ${w.feelsLike}°` : undefined}
          tone="info"
          extra={<WeatherIcon kind={w.kind} size={18} night={night} />}
        />
        <div className="wx-figures">
          <Figure label="High / low" value={highLow(w.daily)} />
          <Figure label="Humidity" value={`${w.humidity ?? '--'}%`} />
          <Figure label="Wind" value={`${w.wind ?? '--'} km/h`} />
          <Figure label="Rain" value={`${w.precipitation ?? 0} mm`} />
        </div>
        <div className="wx-updated">{updatedLine(w.updatedAt, now)}</div>
      </section>
      <div className="wx-side">
        {w.hourly.length > 0 ? (
          <section className="wx-card wx-hours">
            <h3>Next hours</h3>
            <div className="wx-hour-row">
              {w.hourly.map((h, i) => (
                <div key={i} className="wx-hour">
                  <span className="wx-small">{h.label}</span>
                  <WeatherIcon kind={h.kind} size={15} night={night} />
                  <span>{h.temperature == null ? '--°' : `${h.temperature}°`}</span>
                </div>
              ))}
            </div>
          </section>
        ) : null}
        {w.daily.length > 0 ? (
          <section className="wx-card wx-week">
            <h3>This week</h3>
            {w.daily.map((d, i) => (
              <div key={i} className="wx-day">
                <span className="wx-day-name">{d.day}</span>
                <WeatherIcon kind={d.kind} size={13} />
                <span className="wx-small">{deg(d.min)}°</span>
                <span className="wx-range">
                  <span className="wx-range-fill" style={{ left: `${bars[i]!.left}%`, width: `${bars[i]!.width}%` }} />
                </span>
                <span>{deg(d.max)}°</span>
              </div>
            ))}
          </section>
        ) : null}
      </div>
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="wx-figure">
      <span className="wx-small">{label}</span>
      <span className="wx-figure-value">{value}</span>
    </div>
  );
}
