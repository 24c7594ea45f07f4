import { useState } from 'react';
import { invokeSafe } from '../../bridge/bridge';
import { EmptyState, StatCard } from '../../components/widgets/widgets';
import { hourLabel, usageDuration } from '../../lib/format';
import { UsageDetail } from './UsageDetail';
import { useUsageReport } from './useUsageReport';
import {
  appRowName, barWidth, categoryGradient, deltaOf, pageState, RANGES, shownApps, timelineBars, trendHeights,
  type AppUsageDetail, type UsageRange, type UsageReport,
} from './usageView';
import '../tools.css';

export default function UsagePage() {
  const [range, setRange] = useState<UsageRange>('today');
  const [filter, setFilter] = useState<string | null>(null);
  const [detail, setDetail] = useState<AppUsageDetail | null>(null);
  const [day, setDay] = useState<'today' | 'yesterday'>('today');
  const { report, error } = useUsageReport(range);
  const state = pageState(report, error, detail != null);
  if (state === 'loading') return <EmptyState>Loading usage…</EmptyState>;
  if (state === 'error') return <EmptyState>Couldn&apos;t read usage data</EmptyState>;
  if (state === 'empty') {
    return (
      <EmptyState>
        No usage data yet. Quorvel will start collecting local usage statistics when Usage Analytics is enabled.
      </EmptyState>
    );
  }
  if (state === 'detail') return <UsageDetail detail={detail!} onBack={() => setDetail(null)} />;
  const openApp = async (id: string): Promise<void> => {
    const reply = await invokeSafe('usage_app', { appId: id });
    if (reply) setDetail(reply as unknown as AppUsageDetail);
  };
  return (
    <UsageMain
      report={report!}
      range={range}
      filter={filter}
      day={day}
      onDay={setDay}
      onRange={(r) => {
        setRange(r);
        setFilter(null);
      }}
      onFilter={setFilter}
      onApp={(id) => void openApp(id)}
    />
  );
}

interface MainProps {
  report: UsageReport;
  range: UsageRange;
  filter: string | null;
  day: 'today' | 'yesterday';
  onDay(d: 'today' | 'yesterday'): void;
  onRange(r: UsageRange): void;
  onFilter(c: string | null): void;
  onApp(id: string): void;
}

function UsageMain({ report, range, filter, day, onDay: setDay, onRange, onFilter, onApp }: MainProps) {
  const { rows, other } = shownApps(report.apps, filter);
  const gradient = categoryGradient(report.categories);
  const cats = report.categories.filter((c) => c.seconds > 0);
  return (
    <div className="panel-content usage-panel">
      <div className="chip-row">
        {RANGES.map(([id, label]) => (
          <button key={id} type="button" className={`chip${range === id ? ' is-on' : ''}`} aria-pressed={range === id} onClick={() => onRange(id)}>
            {label}
          </button>
        ))}
      </div>
      <div className="usage-cards">
        <StatCard compact label="Screen time" value={usageDuration(report.screenSeconds)} delta={deltaOf(report.deltaPercent)} tone="info" />
        <StatCard compact label="Active apps" value={String(report.appCount)} tone="neutral" />
        <StatCard compact label="Sessions" value={String(report.sessionCount)} tone="neutral" />
        <StatCard compact label="Longest session" value={usageDuration(report.longestSeconds)} tone="nav" />
      </div>
      <section className="usage-apps">
        <div className="eyebrow">
          {filter ?? (range === 'today' ? "Today's usage" : 'Usage')}
          {filter ? <button type="button" className="text-btn" onClick={() => onFilter(null)}>All apps</button> : null}
        </div>
        {rows.length === 0 && other == null ? <div className="dim">No usage data yet. Quorvel collects it while you work.</div> : null}
        {rows.map((a) => (
          <button key={a.id} type="button" className="usage-app" aria-label={appRowName(a.name, a.category, a.seconds)} onClick={() => onApp(a.id)}>
            <AppRowBody name={a.name} category={a.category} seconds={a.seconds} width={barWidth(a.percent)} />
          </button>
        ))}
        {other != null ? (
          <div className="usage-app">
            <AppRowBody name="Other" category="" seconds={other} width={4} />
          </div>
        ) : null}
      </section>
      {range === 'today' && report.hours.length > 0 ? (
        <section className="usage-timeline">
          <div className="eyebrow">Timeline</div>
          <div className="chip-row">
            <button type="button" className={`chip${day === 'today' ? ' is-on' : ''}`} aria-pressed={day === 'today'} onClick={() => setDay('today')}>Today</button>
            <button type="button" className={`chip${day === 'yesterday' ? ' is-on' : ''}`} aria-pressed={day === 'yesterday'} onClick={() => setDay('yesterday')}>Yesterday</button>
          </div>
          {timelineBars(day === 'today' ? report.hours : report.yesterdayHours).map((h) => (
            <div key={h.hour} className="usage-hour">
              <span>{hourLabel(h.hour)}</span>
              <span className="usage-bar"><i style={{ width: `${h.width}%` }} /></span>
            </div>
          ))}
        </section>
      ) : null}
      {range !== 'today' ? (
        <section className="usage-trend">
          <div className="eyebrow">Trend</div>
          <div className="trend-cols">
            {trendHeights(report.days).map((h, i) => (
              <div key={report.days[i]!.day} className="trend-col">
                <span className="trend-bar"><i style={{ height: `${h}%` }} /></span>
                <span>{report.days[i]!.label}</span>
                <span className="dim">{usageDuration(report.days[i]!.seconds)}</span>
              </div>
            ))}
          </div>
        </section>
      ) : null}
      <section className="usage-categories">
        <div className="eyebrow">Categories</div>
        {gradient ? (
          <div className="category-box">
            <div className="category-ring" style={{ background: gradient }} />
            <div className="category-keys">
              {cats.map((c, i) => (
                <button key={c.category} type="button" className="text-btn" onClick={() => onFilter(c.category)}>
                  <span className="key-dot" style={{ background: `var(--chart-${(i % 6) + 1})` }} />
                  {c.category} {usageDuration(c.seconds)}
                </button>
              ))}
            </div>
          </div>
        ) : null}
      </section>
    </div>
  );
}

function AppRowBody({ name, category, seconds, width }: { name: string; category: string; seconds: number; width: number }) {
  return (
    <>
      <span className="app-badge" aria-hidden="true">{name.charAt(0).toUpperCase()}</span>
      <span className="app-names">
        <span>{name}</span>
        {category ? <span className="dim">{category}</span> : null}
      </span>
      <span className="app-time">{usageDuration(seconds)}</span>
      <span className="app-bar" style={{ width: `${width}%` }} />
    </>
  );
}
