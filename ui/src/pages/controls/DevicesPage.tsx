import { useEffect, useState } from 'react';
import { Bluetooth, Settings } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { EmptyState } from '../../components/widgets/widgets';
import './controls.css';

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
  // The host answers false when no settings tool of the desktop could be started.
  const [unopened, setUnopened] = useState(false);

  useEffect(() => {
    let mounted = true;
    void invokeSafe('bluetooth_devices').then((reply) => {
      if (mounted) setReport(readReport(reply));
    });
    return () => {
      mounted = false;
    };
  }, []);

  if (!report) return <EmptyState>Looking for devices…</EmptyState>;
  const openSettings = async (): Promise<void> => {
    setUnopened(false);
    setUnopened((await invokeSafe('open_url', { url: 'ms-settings:bluetooth' })) !== true);
  };
  const settings = (
    <>
      <button type="button" className="bt-settings" onClick={() => void openSettings()}>
        <Settings size={14} aria-hidden="true" /> Open Bluetooth settings
      </button>
      <div className="bt-note" role="status">{unopened ? "Couldn't open the Bluetooth settings" : ''}</div>
    </>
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
