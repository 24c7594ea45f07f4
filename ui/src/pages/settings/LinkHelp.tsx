import { useId, useState } from 'react';
import { ChevronRight } from 'lucide-react';

const ITEMS: [string, string][] = [
  ['Google Calendar', 'In Google Calendar on the web open Settings, pick the calendar under “Settings for my calendars” and copy its “Secret address in iCal format”.'],
  ['Outlook / Microsoft 365', 'In Outlook on the web open Settings → Calendar → Shared calendars. Under “Publish a calendar” choose the calendar and “Can view all details”, publish, then copy the ICS link.'],
  ['iCloud', 'In the Calendar app, share the calendar as a Public Calendar and copy the webcal:// link.'],
];

/** Where each service keeps its calendar link: a heading over three disclosures, one open at a time. */
export function LinkHelp() {
  const [open, setOpen] = useState<string | null>(null);
  const id = useId();
  return (
    <section className="link-help" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="link-help-title">Where to find the link</h3>
      {ITEMS.map(([title, text], i) => {
        const expanded = open === title;
        return (
          <div key={title} className={`link-help-item${expanded ? ' is-open' : ''}`}>
            <button
              type="button"
              className="link-help-toggle"
              aria-expanded={expanded}
              aria-controls={`${id}-${i}`}
              onClick={() => setOpen((o) => (o === title ? null : title))}
            >
              <ChevronRight size={14} aria-hidden="true" className="link-help-chevron" />
              <span>{title}</span>
            </button>
            <p id={`${id}-${i}`} className="settings-text link-help-text" hidden={!expanded}>{text}</p>
          </div>
        );
      })}
    </section>
  );
}
