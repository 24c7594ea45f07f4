import { Bell, X } from 'lucide-react';
import { usePanel, usePanelNow } from '../../components/PanelContext';
import { EmptyState } from '../../components/widgets/widgets';
import { noticeAge, toolbarLine } from './noticeView';
import './notices.css';

export default function NoticesPage() {
  const { holders } = usePanel();
  const now = usePanelNow();
  const { list, unread, dismiss, clearAll } = holders.notices;
  if (list.length === 0) return <EmptyState>All caught up</EmptyState>;
  return (
    <div className="notice-list">
      <div className="notice-toolbar">
        <span>{toolbarLine(list, unread)}</span>
        <button type="button" className="notice-clear" onClick={clearAll}>Clear all</button>
      </div>
      {list.map((n) => (
        <article key={n.id} className="notice-item notice-card">
          <Bell size={14} className="notice-bell" aria-hidden="true" />
          <div className="notice-text">
            <b>{n.app}</b>
            <p>{n.body}</p>
          </div>
          <span className="notice-age">{noticeAge(n.at, now)}</span>
          <button type="button" className="notice-dismiss" aria-label="Dismiss" title="Dismiss" onClick={() => dismiss(n.id)}>
            <X size={14} aria-hidden="true" />
          </button>
        </article>
      ))}
    </div>
  );
}
