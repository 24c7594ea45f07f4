import { createContext, useCallback, useContext, useMemo, useRef, useState } from 'react';
import { invokeSafe } from '../bridge/bridge';
import { applyRootAttributes, loadSettings, saveSettings, type NotchSettings } from '../lib/settings';

export interface SettingsApi {
  settings: NotchSettings;
  update(partial: Partial<NotchSettings>): void;
}

export const SettingsContext = createContext<SettingsApi | null>(null);

export function useSettingsContext(): SettingsApi {
  const api = useContext(SettingsContext);
  if (!api) throw new Error('SettingsContext missing');
  return api;
}

/** Owns the settings record: loaded once, stored and applied on every change. */
export function useSettingsState(initial?: NotchSettings): SettingsApi {
  const [settings, setSettings] = useState<NotchSettings>(() => initial ?? loadSettings());
  const current = useRef(settings);
  const update = useCallback((partial: Partial<NotchSettings>) => {
    const next = { ...current.current, ...partial };
    current.current = next;
    saveSettings(next);
    applyRootAttributes(next);
    setSettings(next);
    if (typeof partial.launchAtStartup === 'boolean') {
      void invokeSafe('set_autostart', { enabled: partial.launchAtStartup });
    }
  }, []);
  return useMemo(() => ({ settings, update }), [settings, update]);
}
