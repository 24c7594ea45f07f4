import { useCallback, useEffect, useState } from 'react';
import { Plus, RefreshCw, Trash2, TriangleAlert } from 'lucide-react';
import { addCalendarSource, CALENDAR_ADD_FAILED, invokeSafe } from '../../bridge/bridge';
import { usePanelNow } from '../../components/PanelContext';
import { CALENDAR_CHANGED } from '../../holders/calendar';
import { SettingsFrame, Switch } from './controls';
import { FORM_COLORS, readSources, SOURCE_COLORS, sourceLine, type SourceRow } from './calendars';
import { LinkHelp } from './LinkHelp';

const announce = (): void => void window.dispatchEvent(new Event(CALENDAR_CHANGED));

function SourceItem({ source, now, onChanged }: { source: SourceRow; now: number; onChanged(): Promise<void> }) {
  const [confirming, setConfirming] = useState(false);
  return (
    <div className={`cal-source${source.enabled ? '' : ' is-off'}`}>
      <span className="cal-source-dot" style={{ background: SOURCE_COLORS[source.color] ?? SOURCE_COLORS.blue }} />
      <div className="cal-source-text">
        <span>{source.name}</span>
        {source.error ? (
          <span className="cal-source-error"><TriangleAlert size={11} aria-hidden="true" />{source.error}</span>
        ) : (
          <span className="settings-sub">{sourceLine(source, now)}</span>
        )}
      </div>
      {confirming ? (
        <span className="settings-choice">
          <button type="button" onClick={() => setConfirming(false)}>Keep</button>
          <button type="button" onClick={() => void invokeSafe('calendar_remove_source', { id: source.id }).then(onChanged)}>Remove</button>
        </span>
      ) : (
        <>
          <Switch name={`Show ${source.name}`} checked={source.enabled}
            onChange={() => void invokeSafe('calendar_toggle_source', { id: source.id, enabled: !source.enabled }).then(onChanged)} />
          <button type="button" className="cal-source-remove" aria-label={`Remove ${source.name}`} title="Remove" onClick={() => setConfirming(true)}>
            <Trash2 size={13} aria-hidden="true" />
          </button>
        </>
      )}
    </div>
  );
}

function AddForm({ onAdded, onClose }: { onAdded(): Promise<void>; onClose(): void }) {
  const [url, setUrl] = useState('');
  const [name, setName] = useState('');
  const [color, setColor] = useState<string>('blue');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (): Promise<void> => {
    if (!url.trim() || busy) return;
    setBusy(true);
    try {
      await addCalendarSource({ name, url, color });
      await onAdded();
      setUrl('');
      setName('');
      onClose();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : CALENDAR_ADD_FAILED);
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="settings-form" onSubmit={(e) => {
      e.preventDefault();
      void submit();
    }}>
      <input aria-label="Calendar link" placeholder="https://… or webcal://… calendar link" autoFocus value={url} onChange={(e) => setUrl(e.target.value)} />
      <input aria-label="Name (optional)" placeholder="Name (optional)" value={name} onChange={(e) => setName(e.target.value)} />
      <div className="settings-swatches" role="group" aria-label="Colour">
        {FORM_COLORS.map((c) => (
          <button key={c} type="button" className="settings-swatch" aria-label={c} aria-pressed={c === color}
            style={{ background: SOURCE_COLORS[c] }} onClick={() => setColor(c)} />
        ))}
      </div>
      <div className="settings-error" role="alert">{error}</div>
      <div className="settings-choice">
        <button type="button" onClick={() => {
          setError('');
          onClose();
        }}>Cancel</button>
        <button type="submit" disabled={!url.trim() || busy}>{busy ? 'Checking link…' : 'Add calendar'}</button>
      </div>
    </form>
  );
}

export default function CalendarsPage() {
  const now = usePanelNow();
  const [sources, setSources] = useState<SourceRow[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [formOpen, setFormOpen] = useState(false);

  const reload = useCallback(async () => {
    setSources(readSources(await invokeSafe('calendar_sources')));
  }, []);
  const changed = useCallback(async () => {
    await reload();
    announce();
  }, [reload]);

  useEffect(() => void reload(), [reload]);

  const syncNow = async (): Promise<void> => {
    setSyncing(true);
    setSources(readSources(await invokeSafe('calendar_refresh')));
    setSyncing(false);
    announce();
  };

  return (
    <SettingsFrame page="calendars" tool>
      <p className="settings-text">
        Paste your calendar&apos;s private iCal link. Quorvel reads it every 5 minutes, shows meetings with a Join button,
        and never changes your calendar. The link stays on this PC.
      </p>
      {sources.map((s) => <SourceItem key={s.id} source={s} now={now} onChanged={changed} />)}
      {sources.length > 0 ? (
        <button type="button" className="settings-button" disabled={syncing} onClick={() => void syncNow()}>
          <RefreshCw size={13} aria-hidden="true" className={syncing ? 'spin' : undefined} /> {syncing ? 'Syncing…' : 'Sync now'}
        </button>
      ) : null}
      {formOpen ? (
        <AddForm onAdded={changed} onClose={() => setFormOpen(false)} />
      ) : (
        <button type="button" className="settings-button" onClick={() => setFormOpen(true)}>
          <Plus size={13} aria-hidden="true" /> Add a calendar
        </button>
      )}
      <LinkHelp />
    </SettingsFrame>
  );
}
