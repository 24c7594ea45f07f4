import { useContext, useEffect, useState } from 'react';
import { Bluetooth, Settings } from 'lucide-react';
import { inShell, invokeSafe } from '../../bridge/bridge';
import { PanelContext } from '../../components/PanelContext';
import { EmptyState } from '../../components/widgets/widgets';
import { every } from '../../lib/pollClock';
import './controls.css';

/** How often the open page asks again, so a radio or device that changes shows within this. */
export const BLUETOOTH_POLL_MS = 5000;

interface BluetoothReport {
  supported: boolean;
  radioOn: boolean;
  devices: { name: string; connected: boolean }[];
}

function readReport(reply: unknown): BluetoothReport | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as Record<string, unknown>;
  const devices = Array.isArray(r.devices)
    ? r.devices.filter((d): d is { name: string; connected: boolean } => !!d && typeof d === 'object' && typeof (d as { name?: unknown }).name === 'string')
    : [];
  return { supported: r.supported === true, radioOn: r.radioOn === true, devices };
}

export default function DevicesPage() {
  const [report, setReport] = useState<BluetoothReport | null>(null);
  // Asked at once and then while the panel is open; a closed panel asks nothing. A page shown
  // outside the panel (a test, the preview) counts as open.
  const open = useContext(PanelContext)?.open ?? true;

  useEffect(() => {
    if (!open) return;
    let mounted = true;
    const read = (): void => {
      void invokeSafe('bluetooth_devices').then((reply) => {
        // A failed read keeps what is shown; before any answer the page keeps looking.
        const next = readReport(reply);
        if (mounted && next) setReport(next);
      });
    };
    read();
    const stop = inShell ? every(BLUETOOTH_POLL_MS, read) : () => {};
    return () => {
      mounted = false;
      stop();
    };
  }, [open]);

  if (!report) return <EmptyState>Looking for devices…</EmptyState>;
  const settings = (
    <button type="button" className="bt-settings" onClick={() => void invokeSafe('open_url', { url: 'ms-settings:bluetooth' })}>
      <Settings size={14} aria-hidden="true" /> Open Bluetooth settings
    </button>
  );
  if (!report.supported || !report.radioOn) {
    return (
      <div className="bt-page is-empty">
        <div className="bt-note">{report.supported ? 'Bluetooth is off' : "Device lookup isn't available"}</div>
        {settings}
      </div>
    );
  }
  return (
    <div className="bt-page">
      <div className="bt-head">
        <Bluetooth size={15} aria-hidden="true" /> Bluetooth
      </div>
      {report.devices.length === 0 ? (
        <div className="bt-note">No paired devices</div>
      ) : (
        <ul className="bt-list">
          {report.devices.map((d, i) => (
            <li key={`${i}-${d.name}`} className="bt-row">
              <span className="bt-tile"><Bluetooth size={15} aria-hidden="true" /></span>
              <span className="bt-text">
                <strong>{d.name}</strong>
                <span className={d.connected ? 'bt-state is-connected' : 'bt-state'}>{d.connected ? 'Connected' : 'Paired'}</span>
              </span>
            </li>
          ))}
        </ul>
      )}
      {settings}
    </div>
  );
}
