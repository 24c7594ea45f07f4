import { useEffect, useState } from 'react';
import { Image, Lock, Mic, MicOff, Moon, Volume2, VolumeX } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { QuickSliders } from '../media/QuickSliders';
import { DECK_ARM_MS, quickAction, screenshot, type ConfirmAction } from './quickActions';
import './controls.css';

/** The deck look's quick settings: sliders, then toggles that confirm by a second press. */
export function DeckQuick() {
  const { holders, dismiss } = usePanel();
  const { speakerMuted, micMuted, toggleSpeaker, toggleMic } = holders.quick;
  const [armed, setArmed] = useState<{ action: ConfirmAction; at: number } | null>(null);

  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(null), DECK_ARM_MS);
    return () => clearTimeout(t);
  }, [armed]);

  const press = (action: ConfirmAction): void => {
    if (armed?.action === action) {
      setArmed(null);
      void quickAction(action);
    } else setArmed({ action, at: Date.now() });
  };

  const toggle = (action: ConfirmAction, label: string, Icon: typeof Lock) => (
    <button type="button" className={`deck-toggle${armed?.action === action ? ' is-armed' : ''}`} data-tint={action} onClick={() => press(action)}>
      <Icon size={15} aria-hidden="true" />
      <span>{armed?.action === action ? `Confirm ${action}` : label}</span>
    </button>
  );

  return (
    <section className="deck-quick-settings" aria-label="Quick settings">
      <QuickSliders />
      <div className="deck-toggles">
        {toggle('lock', 'Lock', Lock)}
        {toggle('sleep', 'Sleep', Moon)}
        <button type="button" className="deck-toggle" data-tint="screenshot" onClick={() => screenshot(dismiss)}>
          <Image size={15} aria-hidden="true" />
          <span>Screenshot</span>
        </button>
        <button type="button" className="deck-toggle" data-tint="speaker" aria-label="Mute sound" aria-pressed={speakerMuted} onClick={toggleSpeaker}>
          {speakerMuted ? <VolumeX size={15} aria-hidden="true" /> : <Volume2 size={15} aria-hidden="true" />}
        </button>
        <button type="button" className="deck-toggle" data-tint="mic" aria-label="Mute microphone" aria-pressed={micMuted} onClick={toggleMic}>
          {micMuted ? <MicOff size={15} aria-hidden="true" /> : <Mic size={15} aria-hidden="true" />}
        </button>
      </div>
      <div className="deck-quick-hint" aria-live="polite">{armed ? `Press again to ${armed.action}` : ''}</div>
    </section>
  );
}
