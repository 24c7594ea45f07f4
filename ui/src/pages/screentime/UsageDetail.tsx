import { useState } from 'react';
import { invokeChecked } from '../../bridge/bridge';
import { StatCard } from '../../components/widgets/widgets';
import { hourLabel, sessionClock, usageDuration } from '../../lib/format';
import { CATEGORIES, type AppUsageDetail } from './usageView';

export function UsageDetail({ detail, onBack }: { detail: AppUsageDetail; onBack(): void }) {
  const [category, setCategory] = useState(detail.category);
  const used = detail.hours.filter((h) => h.seconds > 0);
  const m = Math.max(1, ...detail.hours.map((h) => h.seconds));
  // Shown once stored: a category the host could not keep leaves the old one in place.
  const choose = async (next: string): Promise<void> => {
    try {
      await invokeChecked('usage_set_category', { appId: detail.id, category: next });
      setCategory(next);
    } catch {
      // the select keeps showing the stored category
    }
  };
  return (
    <div className="panel-content usage-panel">
      <button type="button" className="text-btn" onClick={onBack}>Back</button>
      <h2>{detail.name}</h2>
      <label className="usage-category">
        Category
        <select value={category} onChange={(e) => void choose(e.target.value)}>
          {CATEGORIES.map((c) => <option key={c} value={c}>{c}</option>)}
        </select>
      </label>
      <div className="usage-cards">
        <StatCard compact label="Today" value={usageDuration(detail.today)} tone="info" />
        <StatCard compact label="Yesterday" value={usageDuration(detail.yesterday)} tone="neutral" />
        <StatCard compact label="This week" value={usageDuration(detail.week)} tone="nav" />
        <StatCard compact label="Average / day" value={usageDuration(detail.averagePerDay)} tone="neutral" />
      </div>
      <div className="eyebrow">Usage timeline</div>
      {used.map((h) => (
        <div key={h.hour} className="usage-hour">
          <span>{hourLabel(h.hour)}</span>
          <span className="usage-bar"><i style={{ width: `${Math.max(4, (h.seconds / m) * 100)}%` }} /></span>
        </div>
      ))}
      <div className="eyebrow">Sessions</div>
      {detail.sessions.map((s, i) => (
        <div key={i} className="usage-session">
          <span>{`${sessionClock(s.startedAt)} → ${sessionClock(s.endedAt)}`}</span>
          <span>{usageDuration(s.seconds)}</span>
        </div>
      ))}
    </div>
  );
}
