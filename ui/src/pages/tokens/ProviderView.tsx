import type { ReactNode } from 'react';
import { usePanelNow } from '../../components/PanelContext';
import type { ProviderUsage } from '../../holders/tokens';
import { compactCount } from '../../lib/format';
import { BarChart, BarList, LineChart, Ring, SplitBar } from './charts';
import {
  countsRequests, hasData, leftPercent, meterPercent, meterText, modelMix, usedPercent, weekRows, type BarItem,
} from './tokensView';

const Tile = ({ title, figure, children }: { title?: string; figure?: string; children: ReactNode }) => (
  <div className="tok-card">
    {title ? <div className="tok-card-head"><span className="eyebrow">{title}</span>{figure ? <b>{figure}</b> : null}</div> : null}
    {children}
  </div>
);

export function ProviderView({ p }: { p: ProviderUsage }) {
  const now = usePanelNow();
  if (!hasData(p)) {
    return (
      <div className="tok-none">
        <Ring value={0} size={92} label="No usage">—</Ring>
        <b>{p.present ? 'No usage yet' : 'Not installed'}</b>
        <span className="dim">
          {p.present ? `Nothing recorded for ${p.name} yet.` : `${p.name} isn’t on this PC. Use it here and it will show up.`}
        </span>
      </div>
    );
  }
  const week = weekRows([p.days], new Date(now));
  const weekTotal = week.reduce((s, r) => s + r.tokens, 0);
  const used = usedPercent(p);
  const left = leftPercent(p);
  const io = p.inputTokens + p.outputTokens;
  const planRing = (
    <Ring
      value={used ?? 0}
      size={72}
      label={left != null ? `${used}% used, ${left}% left` : `${compactCount(p.tokensUsed)} used`}
    >
      {used != null ? <>{used}<small>%</small></> : compactCount(p.tokensUsed)}
    </Ring>
  );
  const layout = p.id === 'claude' || p.id === 'codex' || p.id === 'gemini' ? p.id : 'other';

  if (layout === 'claude') {
    const share = (v: number): number => (v / io) * 100;
    return (
      <div className="tokens-cli" data-cli="claude">
        <div className="tok-rings">
          <Gauge ring={planRing} title={p.plan ?? 'Plan'} line={left != null ? `${left}% left` : 'usage'} />
          {io > 0 ? (
            <>
              <Gauge ring={<Ring value={share(p.inputTokens)} size={72} label="Input share">{Math.round(share(p.inputTokens))}%</Ring>} title="Input" line={compactCount(p.inputTokens)} />
              <Gauge ring={<Ring value={share(p.outputTokens)} size={72} label="Output share">{Math.round(share(p.outputTokens))}%</Ring>} title="Output" line={compactCount(p.outputTokens)} />
            </>
          ) : null}
        </div>
        <Tile title="Session flow" figure={`${compactCount(weekTotal)} this week`}><LineChart week={week} area /></Tile>
        {p.meters.some((m) => meterPercent(m) != null) ? (
          <div className="tok-rails">
            {p.meters.map((m, i) => (
              <div key={i} className="tok-rail-row">
                <span>{m.label}</span>
                <span className="dim">{meterText(m)}</span>
                <span className="tok-list-rail"><i className="seg-0" style={{ width: `${meterPercent(m) ?? 0}%` }} /></span>
              </div>
            ))}
          </div>
        ) : null}
      </div>
    );
  }

  if (layout === 'codex') {
    const modelSum = p.models.reduce((s, m) => s + m.tokens, 0);
    const mix = modelMix(p);
    const counts: BarItem[] = [{ name: 'Tokens', value: p.tokensUsed }, { name: 'Requests', value: p.requests }];
    return (
      <div className="tokens-cli" data-cli="codex">
        <Tile>
          <div className="tok-hero">
            <div>
              <b className="tok-big">{compactCount(p.requests > 0 ? p.requests : p.tokensUsed)}</b>
              <span className="dim">{p.requests > 0 ? 'requests' : 'tokens'}</span>
            </div>
            {planRing}
          </div>
        </Tile>
        <Tile title="By model" figure={compactCount(modelSum || p.tokensUsed)}>
          <BarList items={mix.length > 0 ? mix : counts} shares={mix.length > 0} />
        </Tile>
        <Tile title="Daily load" figure={compactCount(weekTotal)}><LineChart week={week} area /></Tile>
      </div>
    );
  }

  if (layout === 'gemini') {
    const gauges = p.meters.filter((m) => meterPercent(m) != null).slice(0, 4);
    return (
      <div className="tokens-cli" data-cli="gemini">
        <div className="tok-rings">
          <Gauge ring={planRing} title={p.plan ?? 'Quota'} line={compactCount(p.tokensUsed)} />
          {gauges.map((m, i) => (
            <Gauge
              key={i}
              ring={<Ring value={meterPercent(m)!} size={72} label={`${m.label} ${meterText(m)}`}>{Math.round(meterPercent(m)!)}%</Ring>}
              title={m.label}
              line={meterText(m)}
            />
          ))}
        </div>
        <Tile title="Daily spark" figure={compactCount(weekTotal)}><LineChart week={week} area={false} /></Tile>
        {io > 0 ? <Tile title="Input / output" figure={compactCount(io)}><SplitBar input={p.inputTokens} output={p.outputTokens} /></Tile> : null}
      </div>
    );
  }

  const req = countsRequests(p);
  const mix = modelMix(p);
  const fallback: BarItem[] = req
    ? [{ name: 'Requests', value: p.requests }]
    : [{ name: 'Tokens', value: p.tokensUsed }, ...(p.requests > 0 ? [{ name: 'Requests', value: p.requests }] : [])];
  const figures: [number, string][] = [[p.tokensUsed, 'tokens'], [p.requests, 'requests'], [weekTotal, 'this week']];
  return (
    <div className="tokens-cli" data-cli="other">
      <Tile>
        <Gauge ring={planRing} title={p.plan ?? p.name} line={left != null ? `${left}% left on the plan` : 'Local usage'} />
        {io > 0 ? <SplitBar input={p.inputTokens} output={p.outputTokens} /> : null}
      </Tile>
      <Tile><BarList items={mix.length > 0 ? mix : fallback} shares /></Tile>
      <Tile title="Last 7 days" figure={compactCount(weekTotal)}><BarChart week={week} /></Tile>
      <div className="tok-figures">
        {figures.filter(([v]) => v > 0).map(([v, label]) => (
          <div key={label}><b>{compactCount(v)}</b> <span className="dim">{label}</span></div>
        ))}
      </div>
    </div>
  );
}

function Gauge({ ring, title, line }: { ring: ReactNode; title: string; line: string }) {
  return (
    <div className="tok-gauge">
      {ring}
      <b>{title}</b>
      <span className="dim">{line}</span>
    </div>
  );
}
