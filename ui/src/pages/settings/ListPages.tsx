// The settings pages that are plain lists of switches and choices.
import { usePanel } from '../../components/PanelContext';
import { openDownload } from '../../components/expanded/UpdateBar';
import { LIVE_LABELS, type LiveActivities } from '../../lib/settings';
import { currentVersion, shownOffer, updateChannel } from '../../lib/update';
import { ChoiceRow, Row, SettingsFrame, SwitchRow } from './controls';

export const TEST_BANNER = { app: 'Quorvel', body: 'Test banner', motion: 'pulse', color: '#8B5CF6' };

export function AppearancePage() {
  const { settings: s, update } = usePanel().settings;
  return (
    <SettingsFrame page="appearance">
      <ChoiceRow name="Theme" options={['classic', 'halo', 'deck'] as const} value={s.look}
        labels={{ classic: 'Classic', halo: 'Halo', deck: 'Deck' }} onChange={(look) => update({ look })} />
      <ChoiceRow name="Island size" options={['small', 'medium', 'large'] as const} value={s.islandSize} onChange={(islandSize) => update({ islandSize })} />
      <ChoiceRow name="Width" options={['compact', 'standard', 'wide'] as const} value={s.layout} onChange={(layout) => update({ layout })} />
      <SwitchRow name="Transparent" checked={s.transparent} onChange={(transparent) => update({ transparent })} />
      {s.look === 'classic' ? (
        <SwitchRow name="Color" note="Tints icons and cards. Halo and Deck use their own accent." checked={s.colorful}
          onChange={(colorful) => update({ colorful })} />
      ) : null}
      {s.transparent ? (
        <ChoiceRow name="Notch opacity" options={[0.4, 0.5, 0.6, 0.75, 0.9]} value={s.glassOpacity}
          labels={{ 0.4: '40%', 0.5: '50%', 0.6: '60%', 0.75: '75%', 0.9: '90%' }} onChange={(glassOpacity) => update({ glassOpacity })} />
      ) : null}
    </SettingsFrame>
  );
}

export function BehaviorPage() {
  const { settings: s, update } = usePanel().settings;
  const locked = s.lockPosition;
  return (
    <SettingsFrame page="behavior">
      <SwitchRow name="Lock position" note="Stops dragging and automatic moves. Position in Display still works."
        checked={locked} onChange={(lockPosition) => update({ lockPosition })} />
      <SwitchRow name="Move automatically" checked={!locked && s.moveAutomatically} disabled={locked}
        onChange={(moveAutomatically) => update({ moveAutomatically })} />
      <SwitchRow name="Snap when dragged" checked={!locked && s.snapWhenDragged} disabled={locked}
        onChange={(snapWhenDragged) => update({ snapWhenDragged })} />
    </SettingsFrame>
  );
}

export function NavigationPage() {
  const { settings: s, update } = usePanel().settings;
  return (
    <SettingsFrame page="navigation">
      {s.look === 'deck' ? <p className="settings-text">Deck uses its own Start tabs. This tray applies to Classic and Halo.</p> : null}
      <ChoiceRow name="Tray" options={['icons', 'labels'] as const} value={s.nav}
        labels={{ icons: 'Icons', labels: 'Icons + names' }} onChange={(nav) => update({ nav })} />
    </SettingsFrame>
  );
}

export function DisplayPage() {
  const { settings: s, update } = usePanel().settings;
  return (
    <SettingsFrame page="display">
      <ChoiceRow name="Position" options={['smart', 'top', 'taskbar', 'left', 'right'] as const} value={s.positionMode}
        labels={{ smart: 'Smart', top: 'Top', taskbar: 'Taskbar', left: 'Left', right: 'Right' }}
        onChange={(positionMode) => update({ positionMode })} />
    </SettingsFrame>
  );
}

export function StartupPage() {
  const { settings: s, update } = usePanel().settings;
  return (
    <SettingsFrame page="startup">
      <SwitchRow name="Launch at startup" checked={s.launchAtStartup} onChange={(launchAtStartup) => update({ launchAtStartup })} />
    </SettingsFrame>
  );
}

export function LivePage() {
  const { settings: settingsApi, holders } = usePanel();
  const { settings: s, update } = settingsApi;
  const keys = Object.keys(s.live) as (keyof LiveActivities)[];
  // The root view's indicator hook tells the host when "osd" changes.
  const set = (key: keyof LiveActivities, on: boolean): void => update({ live: { ...s.live, [key]: on } });
  return (
    <SettingsFrame page="live">
      {keys.map((key) => (
        <SwitchRow key={key} name={LIVE_LABELS[key] ?? key} checked={s.live[key] === true} onChange={(on) => set(key, on)} />
      ))}
      <button type="button" className="settings-button" onClick={() => holders.notices.push(TEST_BANNER)}>
        Send a test banner to the notch
      </button>
    </SettingsFrame>
  );
}

export function AboutPage() {
  const { update } = usePanel();
  const offer = shownOffer(update.info, null);
  return (
    <SettingsFrame page="about">
      <Row name="Quorvel" note={currentVersion(update.info)}>
        <img src="/icon.png" width={22} height={22} alt="" />
      </Row>
      {offer ? (
        <Row name="Update" note={offer.notes || `Version ${offer.version} is ready to install.`}>
          <button type="button" className="settings-button" onClick={() => void openDownload(offer.url)}>Download</button>
        </Row>
      ) : update.info && updateChannel(update.info) === 'microsoft-store' ? (
        <Row name="Updates" note="This install updates through the Microsoft Store." />
      ) : null}
    </SettingsFrame>
  );
}
