import { useEffect, useState } from 'react';
import { inShell, invokeChecked, invokeSafe } from '../../bridge/bridge';
import { usePanel } from '../../components/PanelContext';
import { ChoiceRow, Row, SettingsFrame, SwitchRow } from './controls';
import { saveDownload } from '../../lib/saveDownload';
import { DEFAULT_USAGE_PREFS, exportFile, readPrefs, type UsagePrefs } from './usage';

const IDLE_LABELS = { 5: '5 minutes', 15: '15 minutes', 30: '30 minutes', 0: 'Never' };
const KEEP_LABELS = { 7: '7 days', 30: '30 days', 90: '90 days', 365: '1 year', 0: 'Forever' };

/** Usage tracking: what is recorded, idle and history settings, clearing and export. */
const EXPORT_REFUSED = 'The usage data could not be exported.';

export default function PrivacyPage() {
  const { holders } = usePanel();
  const [prefs, setPrefs] = useState<UsagePrefs | null>(inShell ? null : DEFAULT_USAGE_PREFS);
  const [confirming, setConfirming] = useState(false);
  const [cleared, setCleared] = useState(false);

  useEffect(() => {
    let alive = true;
    void invokeSafe('usage_report', { range: 'today' }).then((report) => {
      const p = readPrefs(report);
      if (alive && p) setPrefs(p);
    });
    return () => {
      alive = false;
    };
  }, []);

  const change = (partial: Partial<UsagePrefs>): void => {
    if (!prefs) return;
    const before = prefs;
    const next = { ...prefs, ...partial };
    setPrefs(next);
    // A change the host could not store is taken back, unless a later one replaced it meanwhile.
    invokeChecked('usage_configure', next).catch(() => setPrefs((shown) => (shown === next ? before : shown)));
  };

  // An export the host refuses (it cannot read the usage database) says why in a notice, as a save
  // that fails does (from the root view).
  const exportAs = async (kind: 'csv' | 'json'): Promise<void> => {
    let text: unknown;
    try {
      text = await invokeChecked('usage_export', { kind });
    } catch (reason) {
      holders.notices.push({ app: 'Quorvel', body: typeof reason === 'string' && reason !== '' ? reason : EXPORT_REFUSED });
      return;
    }
    const file = exportFile(kind, text);
    if (file) void saveDownload(new Blob([file.text], { type: file.type }), file.name);
  };

  return (
    <SettingsFrame page="privacy-settings">
      <p className="settings-text">
        Usage Analytics runs locally on your PC. Quorvel records which app is in front and for how long. Idle pauses only
        after you leave the PC, not while you are reading or waiting in that app.
      </p>
      <p className="settings-text">
        Quorvel does not record keystrokes, screenshots, window contents, microphone audio, camera footage, website
        contents, or files you open.
      </p>
      <Row name="Privacy indicators"><span className="settings-sub">On</span></Row>
      <SwitchRow name="Enable usage analytics" checked={prefs ? prefs.enabled : true} onChange={(enabled) => change({ enabled })} />
      <SwitchRow name="Pause tracking" checked={prefs?.paused ?? false} onChange={(paused) => change({ paused })} />
      <ChoiceRow name="Idle after" options={[5, 15, 30, 0]} value={prefs?.idleMinutes ?? -1} labels={IDLE_LABELS}
        onChange={(idleMinutes) => change({ idleMinutes })} />
      <ChoiceRow name="Keep usage history" options={[7, 30, 90, 365, 0]} value={prefs?.retentionDays ?? -1} labels={KEEP_LABELS}
        onChange={(retentionDays) => change({ retentionDays })} />
      <Row name="Clear usage history" note={cleared ? 'History cleared' : undefined}>
        {confirming ? (
          <span className="settings-choice">
            <button type="button" onClick={() => setConfirming(false)}>Cancel</button>
            <button
              type="button"
              onClick={() => {
                setConfirming(false);
                invokeChecked('usage_clear').then(() => setCleared(true), () => setCleared(false));
              }}
            >
              Clear all
            </button>
          </span>
        ) : (
          <button type="button" className="settings-button" onClick={() => setConfirming(true)}>Clear</button>
        )}
      </Row>
      <Row name="Export usage data">
        <span className="settings-choice">
          <button type="button" onClick={() => void exportAs('csv')}>CSV</button>
          <button type="button" onClick={() => void exportAs('json')}>JSON</button>
        </span>
      </Row>
    </SettingsFrame>
  );
}
