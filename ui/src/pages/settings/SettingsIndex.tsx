import {
  Activity, CalendarDays, ChevronRight, ExternalLink, Info, LayoutGrid, MessageSquare, Monitor, Move, Palette,
  PanelBottom, Power, Shield, type LucideIcon,
} from 'lucide-react';
import { invokeSafe, openFromPage } from '../../bridge/bridge';
import { usePanel } from '../../components/PanelContext';
import { SETTINGS_PAGES, SETTINGS_TITLES, type SettingsPage } from '../../lib/navigation';
import { currentVersion } from '../../lib/update';
import './settings.css';

export const FEEDBACK_URL = 'https://quorvel.app/contact';

const ICONS: Record<SettingsPage, LucideIcon> = {
  appearance: Palette,
  behavior: Move,
  navigation: PanelBottom,
  display: Monitor,
  calendars: CalendarDays,
  startup: Power,
  live: Activity,
  message: MessageSquare,
  modules: LayoutGrid,
  'privacy-settings': Shield,
  about: Info,
};

const SUBTITLES: Record<Exclude<SettingsPage, 'about'>, string> = {
  appearance: 'Theme, size, width and transparency',
  behavior: 'Moving and snapping the notch',
  navigation: 'Icons, or icons with names, in the tray',
  display: 'Where the notch sits on screen',
  calendars: 'Google, Outlook and iCloud sync',
  startup: 'Launch with the desktop session',
  live: 'What the notch shows while collapsed',
  message: 'A custom line for the collapsed notch',
  modules: 'Choose the tools in the tray',
  'privacy-settings': 'Usage tracking, idle and history',
};

/** Opens the contact page through the host, or in the page when the host cannot. */
export async function openFeedback(): Promise<void> {
  const ok = await invokeSafe('open_url', { url: FEEDBACK_URL });
  if (!ok) openFromPage(FEEDBACK_URL);
}

export default function SettingsIndex() {
  const { navigation, update } = usePanel();
  const subtitle = (page: SettingsPage): string =>
    page === 'about' ? `Version ${currentVersion(update.info)}` : SUBTITLES[page];
  return (
    <div className="settings-list settings-scope settings-index">
      {SETTINGS_PAGES.map((page) => {
        const Icon = ICONS[page];
        return (
          <button key={page} type="button" className="settings-index-row" onClick={() => navigation.go(page)}>
            <span className="settings-index-icon" data-tint={page}><Icon size={15} aria-hidden="true" /></span>
            <span className="settings-index-text">
              <span>{SETTINGS_TITLES[page]}</span>
              <span className="settings-sub">{subtitle(page)}</span>
            </span>
            <ChevronRight size={15} aria-hidden="true" />
          </button>
        );
      })}
      <button type="button" className="settings-index-row" onClick={() => void openFeedback()}>
        <span className="settings-index-icon"><ExternalLink size={15} aria-hidden="true" /></span>
        <span className="settings-index-text">
          <span>Feedback</span>
          <span className="settings-sub">Feature request or support</span>
        </span>
      </button>
    </div>
  );
}
