import { useState, type FormEvent } from 'react';
import { MapPin, X } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { usePanel, usePanelNow } from '../../components/PanelContext';
import { dayStart, parseTime, timeRangeLabel, type CalendarEntry } from '../../holders/calendar';
import type { NextEvent } from '../../holders/types';
import { countLine, isHot, rowSuffix, sortDay } from './calendarView';

const longDay = new Intl.DateTimeFormat(undefined, { weekday: 'long', month: 'short', day: 'numeric' });

interface AgendaProps {
  selected: string;
  todayKey: string;
  entries: CalendarEntry[];
  next: NextEvent | null;
}

export function Agenda({ selected, todayKey, entries, next }: AgendaProps) {
  const { holders, navigation } = usePanel();
  const now = usePanelNow();
  const { add, remove } = holders.calendar;
  const [formOpen, setFormOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [time, setTime] = useState('10:00');
  const rows = sortDay(entries, now);
  const anyReadOnly = holders.calendar.entries.some((e) => e.readOnly);

  const submit = (e: FormEvent): void => {
    e.preventDefault();
    const minutes = parseTime(time);
    if (minutes == null || !title.trim()) return;
    void add(title, minutes, selected).then(() => {
      setTitle('');
      setFormOpen(false);
    });
  };

  return (
    <section className="cal-agenda">
      <header className="cal-agenda-head">
        <div>
          <div className="eyebrow">{selected === todayKey ? 'Today' : longDay.format(dayStart(selected) ?? new Date(now))}</div>
          <div className="cal-count">{countLine(rows.length)}</div>
        </div>
        <button type="button" className="cal-add" onClick={() => setFormOpen((v) => !v)}>Add event</button>
      </header>
      {formOpen ? (
        <form className="cal-form" onSubmit={submit}>
          <input className="cal-time" name="Event time" aria-label="Event time" placeholder="14:30" value={time} onChange={(e) => setTime(e.target.value)} />
          <input className="cal-title" aria-label="Event title" placeholder="Event title" autoFocus value={title} onChange={(e) => setTitle(e.target.value)} />
          <button type="submit">Add</button>
        </form>
      ) : null}
      <div className="cal-rows">
        {rows.length === 0 && !formOpen ? (
          <button type="button" className="cal-nothing" onClick={() => setFormOpen(true)}>Nothing scheduled. Add an event</button>
        ) : null}
        {rows.map((e) => {
          const live = next?.event?.id === e.id && next.live;
          return (
            <div key={e.id} className={`calendar-row agenda-row${live ? ' is-live' : ''}`}>
              <span className={`cal-dot cal-${e.color}`} />
              <div className="cal-row-text">
                <div className="cal-row-title" title={e.title}>{e.title}</div>
                <div className="cal-row-time">{timeRangeLabel(e, now)}{rowSuffix(e, next)}</div>
                {e.location && !e.joinUrl ? (
                  <div className="cal-row-sub"><MapPin size={11} aria-hidden="true" /> {e.location}</div>
                ) : e.sourceName ? (
                  <div className="cal-row-sub">{e.sourceName}</div>
                ) : null}
              </div>
              {e.joinUrl ? (
                <button
                  type="button"
                  className={`cal-join${isHot(e, now) ? ' is-hot' : ''}`}
                  title={`Join ${e.joinLabel || 'meeting'}`}
                  onClick={() => void invokeSafe('open_meeting', { url: e.joinUrl! })}
                >
                  Join
                </button>
              ) : null}
              {!e.readOnly ? (
                <button type="button" className="cal-remove" aria-label={`Remove ${e.title}`} title="Remove" onClick={() => void remove(e.id)}>
                  <X size={13} aria-hidden="true" />
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      <button type="button" className="cal-manage" onClick={() => navigation.go('calendars')}>
        {anyReadOnly ? 'Manage calendars' : 'Connect Google or Outlook calendar'}
      </button>
    </section>
  );
}
