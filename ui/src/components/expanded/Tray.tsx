import { TOOL_ICONS } from '../icons';
import { TOOL_LABELS, trayIdOf, type ToolId } from '../../lib/navigation';
import { preparesPage } from './preparePage';

export function Tray({ tray, page, labels, vertical, unread, onGo }: {
  tray: ToolId[];
  page: string;
  labels: boolean;
  vertical: boolean;
  unread: number;
  onGo(id: ToolId): void;
}) {
  const active = trayIdOf(page);
  return (
    <nav className={`dock${vertical ? ' is-vertical' : ''}`} aria-label="Quorvel tools">
      {tray.map((id) => {
        const Icon = TOOL_ICONS[id];
        const label = TOOL_LABELS[id];
        return (
          <button
            key={id}
            type="button"
            className={`dock-btn${id === active ? ' is-active' : ''}`}
            data-tint={id}
            aria-label={label}
            title={label}
            aria-current={id === active ? 'page' : undefined}
            {...preparesPage(id)}
            onClick={() => onGo(id)}
          >
            <Icon size={18} aria-hidden="true" />
            {labels && !vertical ? <span className="dock-label">{label}</span> : null}
            {id === 'notifications' && unread > 0 ? (
              <span className="dock-badge">{unread > 9 ? '9+' : unread}</span>
            ) : null}
          </button>
        );
      })}
    </nav>
  );
}
