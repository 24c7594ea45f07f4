// Speaker and microphone mute as the host reports them. Inside the shell both
// are read every 1.5 s; outside it the buttons only flip their own state.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { inShell, invokeSafe } from '../bridge/bridge';
import { every } from '../lib/pollClock';
import type { QuickHolder } from './types';

export const MUTE_POLL_MS = 1500;

export function useMuteState(): QuickHolder {
  const [speakerMuted, setSpeakerMuted] = useState(false);
  const [micMuted, setMicMuted] = useState(false);

  useEffect(() => {
    if (!inShell) return;
    let mounted = true;
    const read = async (): Promise<void> => {
      const [mic, speaker] = await Promise.all([invokeSafe('mic_muted'), invokeSafe('speaker_muted')]);
      if (!mounted) return;
      if (typeof mic === 'boolean') setMicMuted(mic);
      if (typeof speaker === 'boolean') setSpeakerMuted(speaker);
    };
    void read();
    const stop = every(MUTE_POLL_MS, () => void read());
    return () => {
      mounted = false;
      stop();
    };
  }, []);

  const toggleSpeaker = useCallback(() => {
    if (!inShell) return setSpeakerMuted((m) => !m);
    // The host answers the new state; a failed call counts as not muted.
    void invokeSafe('quick_action', { action: 'mute' }).then((r) => setSpeakerMuted(r === true));
  }, []);

  const toggleMic = useCallback(() => {
    if (!inShell) return setMicMuted((m) => !m);
    void invokeSafe('toggle_mic').then((r) => {
      if (r != null) setMicMuted(r === true);
    });
  }, []);

  return useMemo(() => ({ speakerMuted, micMuted, toggleSpeaker, toggleMic }), [speakerMuted, micMuted, toggleSpeaker, toggleMic]);
}
