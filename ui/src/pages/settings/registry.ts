// The settings pages, each loaded on first use.
import { lazy, type ComponentType } from 'react';

const listPage = (name: 'AppearancePage' | 'BehaviorPage' | 'NavigationPage' | 'DisplayPage' | 'StartupPage' | 'LivePage' | 'AboutPage') =>
  lazy(() => import('./ListPages').then((m) => ({ default: m[name] })));

export const SETTINGS_PAGE_VIEWS: Record<string, ComponentType> = {
  settings: lazy(() => import('./SettingsIndex')),
  appearance: listPage('AppearancePage'),
  behavior: listPage('BehaviorPage'),
  navigation: listPage('NavigationPage'),
  display: listPage('DisplayPage'),
  startup: listPage('StartupPage'),
  live: listPage('LivePage'),
  about: listPage('AboutPage'),
  message: lazy(() => import('./MessagePage')),
  modules: lazy(() => import('./ModulesPage')),
  calendars: lazy(() => import('./CalendarsPage')),
  'privacy-settings': lazy(() => import('./PrivacyPage')),
};
