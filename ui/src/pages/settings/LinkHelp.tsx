import { useState } from 'react';

const ITEMS: [string, string][] = [
  ['Google Calendar', 'In Google Calendar on the web open Settings, pick the calendar under “Settings for my calendars” and copy its “Secret address in iCal format”.'],
  ['Outlook / Microsoft 365', 'In Outlook on the web open Settings → Calendar → Shared calendars. Under “Publish a calendar” choose the calendar and “Can view all details”, publish, then copy the ICS link.'],
  ['iCloud', 'In the Calendar app, share the calendar as a Public Calendar and copy the webcal:// link.'],
];

/** Where each service keeps its calendar link; one item open at a time. */
export function LinkHelp() {
  const [open, setOpen] = useState<string | null>(null);
  return (
    <div className="settings-help">
      <div className="settings-row-name">Where to find the link</div>
      {ITEMS.map(([title, text]) => (
        <div key={title} className="settings-help-item">
          <button type="button" aria-expanded={open === title} onClick={() => setOpen((o) => (o === title ? null : title))}>{title}</button>
          {open === title ? <p className="settings-text">{text}</p> : null}
        </div>
      ))}
    </div>
  );
}
