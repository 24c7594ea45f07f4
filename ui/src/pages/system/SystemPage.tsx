import { useEffect, useState } from 'react';
import { ArrowDown, ArrowUp } from 'lucide-react';
import { usePanelSystem } from '../../components/PanelContext';
import { StatCard } from '../../components/widgets/widgets';
import { rateLong } from '../../lib/format';
import { meterCards, needsAttention, percentOf, pushHistory, seedHistory } from './meters';
import { useTaskBoard } from './taskBoard';
import '../tools.css';

function useHistory(p: number | null): number[] {
  const [h, setH] = useState(() => seedHistory(p));
  useEffect(() => setH((prev) => pushHistory(prev, p)), [p]);
  return h;
}

export default function SystemPage() {
  const { stats } = usePanelSystem();
  const cpuHistory = useHistory(percentOf(stats.cpu));
  const ramHistory = useHistory(percentOf(stats.ram));
  const board = useTaskBoard();
  const cards = meterCards(stats);
  const attention = needsAttention(stats);
  return (
    <div className="panel-content system-widget">
      <div className="meter-row">
        {cards.map((c, i) => (
          <StatCard key={c.label} {...c} spark={i === 0 ? cpuHistory : i === 1 ? ramHistory : undefined} />
        ))}
      </div>
      <section className="task-board" aria-label="Task manager">
        <header className="task-head">
          <span className="eyebrow">Task manager</span>
          <span className="dim">{`${board.apps.length} running`}</span>
        </header>
        <div className="task-list">
          {board.apps.length === 0 ? (
            <div className="dim">No apps to show</div>
          ) : (
            board.apps.map((a) => {
              const armed = board.armed === a.pid;
              const busy = board.busy === a.pid;
              return (
                <div key={a.pid} className={`task-row${busy ? ' is-busy' : ''}`}>
                  <div className="task-info">
                    <b>{a.title || a.name}</b>
                    <span className="dim">{a.memoryMb > 0 ? `${a.name} · ${a.memoryMb} MB` : a.name}</span>
                  </div>
                  <button
                    type="button"
                    className={`task-end${armed ? ' is-confirm' : ''}`}
                    disabled={busy}
                    onClick={() => board.clickEnd(a.pid)}
                  >
                    {busy ? 'Ending' : armed ? 'End now' : 'End'}
                  </button>
                </div>
              );
            })
          )}
        </div>
      </section>
      <footer className="system-foot">
        <span className={`status-dot${attention ? '' : ' is-lit'}`} />
        <span>{attention ? 'Something needs attention' : 'All systems operational'}</span>
        <span className="net-row" aria-label="Network speed">
          <ArrowDown size={12} /> {rateLong(stats.downBps)} <ArrowUp size={12} /> {rateLong(stats.upBps)}
        </span>
      </footer>
    </div>
  );
}
