// The tool pages shown in the panel. Each tool's own module replaces its entry
// here; until then the page is its empty state.
import { lazy, Suspense, type ComponentType } from 'react';
import { EmptyState } from '../widgets/widgets';
import { SETTINGS_PAGE_VIEWS } from '../../pages/settings/registry';

const EMPTY_LINES: Record<string, string> = {
  home: 'Nothing to show yet',
  media: 'Nothing playing',
  notifications: 'No notifications',
  weather: 'Weather unavailable',
  calendar: 'No events today',
  clock: 'Clock',
  notes: 'No notes yet',
  system: 'No system readings yet',
  'system-more': 'No system readings yet',
  clipboard: 'Clipboard history is empty',
  files: 'Drop files here',
  links: 'No saved links',
  emoji: 'Emoji',
  camera: 'Camera is off',
  scratchpad: 'Scratchpad is empty',
  units: 'Units',
  shortcuts: 'No shortcuts yet',
  devices: 'No devices',
  usage: 'No usage recorded yet',
  tokens: 'No token usage yet',
  settings: 'Settings',
  more: '',
};

export const PAGES: Record<string, ComponentType> = {
  weather: lazy(() => import('../../pages/weather/WeatherPage')),
  notifications: lazy(() => import('../../pages/notices/NoticesPage')),
  media: lazy(() => import('../../pages/media/MediaPage')),
  calendar: lazy(() => import('../../pages/calendar/CalendarPage')),
  ...SETTINGS_PAGE_VIEWS,
  clipboard: lazy(() => import('../../pages/clipboard/ClipboardPage')),
  files: lazy(() => import('../../pages/shelf/ShelfPage')),
  links: lazy(() => import('../../pages/links/LinksPage')),
  shortcuts: lazy(() => import('../../pages/links/ShortcutsPage')),
  emoji: lazy(() => import('../../pages/emoji/EmojiPage')),
  camera: lazy(() => import('../../pages/camera/CameraPage')),
  units: lazy(() => import('../../pages/converter/ConverterPage')),
  devices: lazy(() => import('../../pages/controls/DevicesPage')),
  home: lazy(() => import('../../pages/home/HomePage')),
  clock: lazy(() => import('../../pages/clock/ClockPage')),
  notes: lazy(() => import('../../pages/notes/NotesPage')),
  scratchpad: lazy(() => import('../../pages/notes/ScratchpadPage')),
  system: lazy(() => import('../../pages/system/SystemPage')),
  'system-more': lazy(() => import('../../pages/system/SystemPage')),
  usage: lazy(() => import('../../pages/screentime/UsagePage')),
  tokens: lazy(() => import('../../pages/tokens/TokensPage')),
};

export function PageContent({ page }: { page: string }) {
  const Page = PAGES[page];
  // Pages are loaded on first use; the pane stays empty for that moment.
  if (Page) return <Suspense fallback={null}><Page /></Suspense>;
  if (page === 'more') return <div className="tool-pane-empty" />;
  return <EmptyState>{EMPTY_LINES[page] ?? 'Settings'}</EmptyState>;
}
