import { createContext, useContext } from 'react';
import type { Dock, SensorStatus, SystemStats, UpdateInfo } from '../bridge/bridge';
import type { Holders } from '../holders/types';
import type { NavigationApi } from '../hooks/useNavigation';
import type { SettingsApi } from '../hooks/useSettings';
import type { ToolId } from '../lib/navigation';

/** What the expanded panel reads from the root view. */
export interface PanelState {
  settings: SettingsApi;
  navigation: NavigationApi;
  holders: Holders;
  tray: ToolId[];
  open: boolean;
  dock: Dock;
  side: boolean;
  now: number;
  update: {
    info: UpdateInfo | null;
    offer: UpdateInfo | null;
    hide(version: string): void;
  };
  dismiss(): void;
  /** The shelf's add button: host file dialog; chosen paths go on the shelf and open it. */
  pickFiles(): Promise<void>;
}

export const PanelContext = createContext<PanelState | null>(null);

export function usePanel(): PanelState {
  const p = useContext(PanelContext);
  if (!p) throw new Error('PanelContext missing');
  return p;
}

/**
 * The two inputs that change every second while the panel is open travel apart from the panel
 * state, so that only what shows them renders again: the time and the system readings.
 */
export const NowContext = createContext<number | null>(null);
export const SystemContext = createContext<{ stats: SystemStats; sensors: SensorStatus } | null>(null);

/** The panel's time (ms), ticking every second while the panel is open. */
export function usePanelNow(): number {
  const now = useContext(NowContext);
  const panel = useContext(PanelContext);
  if (now != null) return now;
  if (!panel) throw new Error('PanelContext missing');
  return panel.now;
}

/** The latest system readings and sensor lights. */
export function usePanelSystem(): { stats: SystemStats; sensors: SensorStatus } {
  const system = useContext(SystemContext);
  const panel = useContext(PanelContext);
  if (system) return system;
  if (!panel) throw new Error('PanelContext missing');
  return panel.holders.system;
}
