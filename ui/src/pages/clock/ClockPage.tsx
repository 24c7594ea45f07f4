import { useState } from 'react';
import { usePanel, usePanelNow } from '../../components/PanelContext';
import { PRESET_MINUTES, presetLength, timerFill } from '../../holders/focusTimer';
import { stopwatch, useStopwatch } from '../../holders/stopwatch';
import { dateLabel, stopwatchTime, timerTime } from '../../lib/format';
import { HabitRow } from '../notes/HabitRow';
import { localClock, WORLD_CLOCKS, worldReading } from './worldClock';
import '../tools.css';

export default function ClockPage() {
  const { holders } = usePanel();
  const now = usePanelNow();
  const { timer } = holders;
  const [h24, setH24] = useState(false);
  const sw = useStopwatch();
  const d = new Date(now);
  const readout = timerTime(timer.focusRemaining);
  return (
    <div className="panel-content time-split time-trio">
      <section className="tool-card clock-local">
        <div className="eyebrow">Local time</div>
        <div className="big-readout">{localClock(d, h24)}</div>
        <div className="clock-date">{dateLabel(d)}</div>
        <div className="dim">{Intl.DateTimeFormat().resolvedOptions().timeZone}</div>
        <button type="button" className="text-btn" onClick={() => setH24((v) => !v)}>
          {h24 ? 'Use 12-hour' : 'Use 24-hour'}
        </button>
      </section>
      <section className="tool-card">
        <div className="eyebrow">Focus session</div>
        <div className="big-readout" aria-label={`Focus ${readout}`}>{readout}</div>
        <div className="timer-bar">
          <div className="timer-fill" style={{ width: `${timerFill(timer.focusTotal, timer.focusRemaining)}%` }} />
        </div>
        <div className="chip-row">
          {PRESET_MINUTES.map((m) => (
            <button
              key={m}
              type="button"
              className={`chip${presetLength(m) === timer.focusTotal ? ' is-on' : ''}`}
              aria-pressed={presetLength(m) === timer.focusTotal}
              onClick={() => timer.presetFocus(m)}
            >
              {`${m}m`}
            </button>
          ))}
        </div>
        <div className="btn-row">
          <button type="button" className="primary-btn" aria-label={timer.focusRunning ? 'Pause timer' : 'Start timer'} onClick={timer.toggleFocus}>
            {timer.focusRunning ? 'Pause' : 'Start'}
          </button>
          <button type="button" className="text-btn" aria-label="Reset timer" onClick={timer.resetFocus}>Reset</button>
        </div>
      </section>
      <section className="tool-card">
        <div className="eyebrow">Stopwatch</div>
        <div className="big-readout">{stopwatchTime(sw.elapsed)}</div>
        <div className="btn-row">
          <button type="button" className="primary-btn" onClick={stopwatch.toggle}>{sw.running ? 'Pause' : 'Start'}</button>
          <button type="button" className="text-btn" onClick={stopwatch.reset}>Reset</button>
        </div>
      </section>
      {WORLD_CLOCKS.map((c) => {
        const r = worldReading(d, c.zone);
        return (
          <section key={c.zone} className="tool-card world-clock">
            <div className="eyebrow">{c.city}</div>
            <div className="mid-readout">{r.time}</div>
            <div className="dim">{`${r.offset} · ${r.relation}`}</div>
          </section>
        );
      })}
      <HabitRow />
    </div>
  );
}
