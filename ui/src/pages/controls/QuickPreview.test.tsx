// Outside the shell the mute buttons flip their own state and call nothing.
import { act, renderHook } from '@testing-library/react';
import { expect, test } from 'vitest';
import { useMuteState } from '../../holders/quick';

test('outside the shell the toggles flip locally', () => {
  const { result } = renderHook(() => useMuteState());
  act(() => result.current.toggleSpeaker());
  act(() => result.current.toggleMic());
  expect(result.current.speakerMuted).toBe(true);
  expect(result.current.micMuted).toBe(true);
  act(() => result.current.toggleSpeaker());
  expect(result.current.speakerMuted).toBe(false);
});
