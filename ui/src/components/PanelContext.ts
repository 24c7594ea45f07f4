import { createContext, useContext } from 'react';
import type { Dock, UpdateInfo } from '../bridge/bridge';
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
