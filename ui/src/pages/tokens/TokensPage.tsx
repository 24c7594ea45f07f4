import { useState } from 'react';
import { usePanelNow } from '../../components/PanelContext';
import { useTokenReport } from '../../holders/tokens';
import { compactCount } from '../../lib/format';
import { BarChart, Ring } from './charts';
import { ProviderView } from './ProviderView';
import { DEFAULT_REPORT, hasData, overview, shortName, tileLine, usedPercent } from './tokensView';
import type { ProviderUsage } from '../../holders/tokens';
import '../tools.css';

// The selected tab outlives the tool's closing, for the page's life.
let selectedTab = 'all';

export default function TokensPage() {
  const report = useTokenReport() ?? DEFAULT_REPORT;
  const [tab, setTabState] = useState(selectedTab);
  const setTab = (t: string): void => {
    selectedTab = t;
    setTabState(t);
  };
  const provider = report.providers.find((p) => p.id === tab);
  return (
    <div className="panel-content tokens-panel">
      <div className="chip-row" role="tablist">
        {[{ id: 'all', label: 'All' }, ...report.providers.map((p) => ({ id: p.id, label: shortName(p) }))].map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={`chip${tab === t.id ? ' is-on' : ''}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tab === 'all' ? <Board providers={report.providers} onPick={setTab} /> : provider ? <ProviderView p={provider} /> : null}
    </div>
  );
}

function Board({ providers, onPick }: { providers: ProviderUsage[]; onPick(id: string): void }) {
  const now = usePanelNow();
  const o = overview(providers, new Date(now));
  return (
    <div className="tokens-board">
      <div className="tok-side">
        <div className="tok-share" role="img" aria-label={o.label}>
          <svg viewBox="0 0 42 42">
            <circle className="tok-track" cx="21" cy="21" r="16" fill="none" strokeWidth="4" />
            {o.slices.map((s) => (
              <circle
                key={s.index}
                className={`seg-${s.index % 4}`}
                cx="21" cy="21" r="16" fill="none" strokeWidth="4" pathLength={100}
                strokeDasharray={`${s.length} ${100 - s.length}`} strokeDashoffset={-s.start}
                transform="rotate(-90 21 21)"
              />
            ))}
          </svg>
          <span className="tok-ring-centre">
            <b>{o.sum > 0 ? compactCount(o.sum) : '—'}</b>
            <small>{o.label}</small>
          </span>
        </div>
        <div className="tok-keys">
          {providers.map((p, i) => (
            <button key={p.id} type="button" className="tok-key" onClick={() => onPick(p.id)}>
              <span className={`tok-swatch seg-${i % 4}`} />
              <span>{p.name}</span>
              <span>{`${o.sum > 0 ? Math.round((o.totals[i]!.value / o.sum) * 100) : 0}%`}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="tok-main">
        <div className="tok-tiles">
          {providers.map((p) => {
            const used = hasData(p) ? usedPercent(p) : null;
            const centre = used != null ? (
              <>{used}<small>%</small></>
            ) : hasData(p) ? (
              p.tokensUsed > 0 ? compactCount(p.tokensUsed) : p.requests > 0 ? compactCount(p.requests) : '—'
            ) : (
              '—'
            );
            return (
              <button key={p.id} type="button" className="tok-tile" onClick={() => onPick(p.id)}>
                <Ring value={used ?? 0} size={56} label={used != null ? `${p.name} ${used}% used` : p.name}>{centre}</Ring>
                <b>{shortName(p)}</b>
                <span className="dim">{tileLine(p)}</span>
              </button>
            );
          })}
        </div>
        <div className="tok-card"><BarChart week={o.week} /></div>
        <div className="dim">Read from local session logs. Nothing is uploaded.</div>
      </div>
    </div>
  );
}
