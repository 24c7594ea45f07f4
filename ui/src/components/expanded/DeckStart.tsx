import { relativeLabel } from '../../holders/types';
import { greeting, timerTime } from '../../lib/format';
import { TOOL_LABELS, type ToolId } from '../../lib/navigation';
import { TOOL_ICONS } from '../icons';
import { usePanel, type PanelState, usePanelNow, usePanelSystem } from '../PanelContext';
import { preparesPage } from './preparePage';

const SPACES: [string, ToolId[]][] = [
  ['Now', ['media', 'notifications', 'camera']],
  ['Plan', ['calendar', 'clock', 'notes', 'weather']],
  ['Make', ['clipboard', 'files', 'scratchpad', 'links', 'emoji', 'units', 'shortcuts']],
  ['System', ['system', 'devices', 'usage', 'tokens', 'settings']],
];

const FIXED: Partial<Record<ToolId, string>> = {
  clipboard: 'History', scratchpad: 'Quick text', links: 'Saved links', emoji: 'Pick & copy',
  camera: 'Camera', units: 'Convert', shortcuts: 'Launch apps', devices: 'Bluetooth',
  usage: 'Screen time', tokens: 'AI spend', settings: 'Preferences',
};

/** The status line of a tool on the start view, and whether it is highlighted. */
export function toolStatus(id: ToolId, h: PanelState['holders'], notesCount: number): [string, boolean] {
  switch (id) {
    case 'media': {
      const np = h.media.nowPlaying;
      return np?.title ? [np.title, np.isPlaying] : ['Idle', false];
    }
    case 'notifications':
      return h.notices.unread > 0 ? [`${h.notices.unread} unread`, true] : ['All clear', false];
    case 'calendar': {
      const n = h.calendar.next;
      return n ? [`${n.title} · ${relativeLabel(n)}`, n.live || n.inMinutes <= 10] : ['Free today', false];
    }
    case 'clock':
      return h.timer.focusRunning ? [`Focus ${timerTime(h.timer.focusRemaining)}`, true] : ['Timer & world', false];
    case 'notes':
      return [notesCount === 1 ? '1 note' : `${notesCount} notes`, false];
    case 'weather': {
      const w = h.weather.current;
      return w ? [`${Math.round(w.temperature)}° ${w.condition}`.trim(), false] : ['Unavailable', false];
    }
    case 'files':
      return h.shelf.count > 0 ? [`${h.shelf.count} held`, true] : ['Drop files', false];
    case 'system': {
      const cpu = h.system.stats.cpu;
      return Number.isFinite(cpu) && cpu > 0 ? [`CPU ${Math.round(cpu)}%`, Math.round(cpu) >= 80] : ['Monitor', false];
    }
    default:
      return [FIXED[id] ?? TOOL_LABELS[id], false];
  }
}

function notesCount(): number {
  try {
    const list = JSON.parse(window.localStorage.getItem('quorvel.notes') ?? '[]') as unknown;
    return Array.isArray(list) ? list.length : 0;
  } catch {
    return 0;
  }
}

export function DeckStart() {
  const { tray, holders, navigation } = usePanel();
  const now = usePanelNow();
  const live = { ...holders, system: usePanelSystem() };
  const count = notesCount();
  return (
    <div className="deck-start">
      <h2 className="sr-only">{greeting(new Date(now))}</h2>
      {SPACES.map(([name, ids]) => {
        const tools = tray.filter((id) => ids.includes(id));
        if (tools.length === 0) return null;
        return (
          <section key={name} className="deck-space">
            <h3 className="deck-space-title">{name}</h3>
            <div className="deck-space-grid">
              {tools.map((id) => {
                const Icon = TOOL_ICONS[id];
                const [status, hot] = toolStatus(id, live, count);
                return (
                  <button key={id} type="button" className={`deck-tool${hot ? ' is-hot' : ''}`} data-tint={id} {...preparesPage(id)} onClick={() => navigation.go(id)}>
                    <Icon size={18} aria-hidden="true" />
                    <span className="deck-tool-label">{TOOL_LABELS[id]}</span>
                    <span className="deck-tool-status">{status}</span>
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
    </div>
  );
}
