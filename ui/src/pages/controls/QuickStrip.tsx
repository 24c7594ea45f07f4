import { useEffect, useState } from 'react';
import { Image, Lock, MicOff, Moon, VolumeX } from 'lucide-react';
import { TOOL_ICONS } from '../../components/icons';
import { usePanel } from '../../components/PanelContext';
import { preparesPage } from '../../components/expanded/preparePage';
import { trayIdOf, TOOL_LABELS, type ToolId } from '../../lib/navigation';
import { CONFIRM_TEXT, quickAction, screenshot, STRIP_CONFIRM_MS, type ConfirmAction } from './quickActions';
import './controls.css';

function ToolButton({ id }: { id: ToolId }) {
  const { navigation } = usePanel();
  const Icon = TOOL_ICONS[id];
  const label = TOOL_LABELS[id];
  const active = trayIdOf(navigation.page) === id;
  return (
    <button type="button" className={`quick-btn${active ? ' is-active' : ''}`} data-tint={id} aria-label={label} title={label} aria-current={active ? 'page' : undefined} {...preparesPage(id)} onClick={() => navigation.go(id)}>
      <Icon size={15} aria-hidden="true" />
    </button>
  );
}

/** The title bar's quick actions of the classic and halo looks. */
export function QuickStrip() {
  const { holders, dismiss } = usePanel();
  const { speakerMuted, micMuted, toggleSpeaker, toggleMic } = holders.quick;
  const [pending, setPending] = useState<{ action: ConfirmAction; at: number } | null>(null);

  useEffect(() => {
    if (!pending) return;
    const t = setTimeout(() => setPending(null), STRIP_CONFIRM_MS);
    return () => clearTimeout(t);
  }, [pending]);

  const ask = (action: ConfirmAction): void => setPending({ action, at: Date.now() });

  return (
    <div className="quick-strip" role="group" aria-label="Quick actions">
      <span className="quick-group">
        <button type="button" className={`quick-btn${pending?.action === 'lock' ? ' is-active' : ''}`} data-tint="lock" aria-label="Lock" title="Lock" aria-pressed={pending?.action === 'lock'} onClick={() => ask('lock')}>
          <Lock size={15} aria-hidden="true" />
        </button>
        <button type="button" className={`quick-btn${pending?.action === 'sleep' ? ' is-active' : ''}`} data-tint="sleep" aria-label="Sleep" title="Sleep" aria-pressed={pending?.action === 'sleep'} onClick={() => ask('sleep')}>
          <Moon size={15} aria-hidden="true" />
        </button>
      </span>
      <span className="quick-group">
        <button type="button" className="quick-btn" data-tint="screenshot" aria-label="Screenshot" title="Screenshot" onClick={() => screenshot(dismiss)}>
          <Image size={15} aria-hidden="true" />
        </button>
      </span>
      <span className="quick-group">
        <button type="button" className={`quick-btn${speakerMuted ? ' is-active' : ''}`} data-tint="speaker" aria-label={speakerMuted ? 'Unmute' : 'Mute'} title={speakerMuted ? 'Unmute' : 'Mute'} aria-pressed={speakerMuted} onClick={toggleSpeaker}>
          <VolumeX size={15} aria-hidden="true" />
        </button>
        <button type="button" className={`quick-btn${micMuted ? ' is-active' : ''}`} data-tint="mic" aria-label={micMuted ? 'Unmute microphone' : 'Mute microphone'} title={micMuted ? 'Unmute microphone' : 'Mute microphone'} aria-pressed={micMuted} onClick={toggleMic}>
          <MicOff size={15} aria-hidden="true" />
        </button>
      </span>
      <span className="quick-group">
        <ToolButton id="devices" />
      </span>
      <span className="quick-group">
        <ToolButton id="clock" />
        <ToolButton id="emoji" />
        <ToolButton id="camera" />
      </span>
      {pending ? (
        <div className="quick-confirm" role="alertdialog" aria-live="polite" aria-label={CONFIRM_TEXT[pending.action]}>
          <span>{CONFIRM_TEXT[pending.action]}</span>
          <button type="button" onClick={() => setPending(null)}>No</button>
          <button
            type="button"
            className="is-yes"
            onClick={() => {
              setPending(null);
              void quickAction(pending.action);
            }}
          >
            Yes
          </button>
        </div>
      ) : null}
    </div>
  );
}
