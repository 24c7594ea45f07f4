import { useMemo, useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { usePanel, usePanelNow } from '../../components/PanelContext';
import { upNext } from '../../holders/calendar';
import { dayKey } from '../../lib/format';
import { Agenda } from './Agenda';
import { byDay, cellName, monthCells, WEEKDAY_NAMES } from './calendarView';
import './calendar.css';

const monthTitle = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });

export default function CalendarPage() {
  const { holders } = usePanel();
  const now = usePanelNow();
  const { entries } = holders.calendar;
  const todayKey = dayKey(new Date(now));
  const [month, setMonth] = useState(() => {
    const d = new Date();
    return new Date(d.getFullYear(), d.getMonth(), 1);
  });
  const [selected, setSelected] = useState(todayKey);
  const days = useMemo(() => byDay(entries), [entries]);
  const cells = useMemo(() => monthCells(month, days), [month, days]);
  const shift = (d: number): void => setMonth((m) => new Date(m.getFullYear(), m.getMonth() + d, 1));
  const next = selected === todayKey ? upNext(entries, now) : null;

  return (
    <div className="panel-content calendar-screen">
      <section className="cal-month">
        <header className="cal-month-head">
          <button type="button" aria-label="Previous month" title="Previous month" onClick={() => shift(-1)}>
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span className="cal-month-title">{monthTitle.format(month)}</span>
          <button type="button" aria-label="Next month" title="Next month" onClick={() => shift(1)}>
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="cal-grid">
          {WEEKDAY_NAMES.map((d) => <span key={d} className="cal-weekday">{d}</span>)}
          {cells.map((cell) => {
            const classes = ['cal-cell'];
            if (cell.outside) classes.push('is-outside');
            if (cell.key === selected) classes.push('is-selected');
            if (cell.key === todayKey) classes.push('is-today');
            return (
              <button
                type="button"
                key={cell.key}
                className={classes.join(' ')}
                aria-label={cellName(cell)}
                aria-pressed={cell.key === selected}
                onClick={() => {
                  setSelected(cell.key);
                  if (cell.outside) setMonth(new Date(cell.date.getFullYear(), cell.date.getMonth(), 1));
                }}
              >
                <span>{cell.date.getDate()}</span>
                <span className="cal-dots">
                  {cell.dots.map((c, i) => <span key={i} className={`cal-dot cal-${c}`} />)}
                </span>
              </button>
            );
          })}
        </div>
      </section>
      <Agenda selected={selected} todayKey={todayKey} entries={days.get(selected) ?? []} next={next} />
    </div>
  );
}
