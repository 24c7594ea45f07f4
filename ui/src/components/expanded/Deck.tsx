import { useEffect, useState } from 'react';
import { Search, X } from 'lucide-react';
import { addRecent, RECENT_KEY } from '../../lib/deckSearch';
import { isToolId, TOOL_LABELS, trayIdOf, type ToolId } from '../../lib/navigation';
import { readJson, writeKey } from '../../lib/storage';
import { isEditable } from '../../hooks/useNavigation';
import { TOOL_ICONS } from '../icons';
import { usePanel } from '../PanelContext';
import { DeckLive } from './DeckLive';
import { DeckSearch } from './DeckSearch';
import { DeckStart } from './DeckStart';
import { PagePane, PanelNotices } from './PanelParts';

function loadRecent(): string[] {
  const list = readJson<unknown>(RECENT_KEY, []);
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string').slice(-3) : [];
}

export function Deck() {
  const { navigation, tray, holders, dock, open, dismiss } = usePanel();
  const page = navigation.page;
  const onStart = page === 'home' || page === 'more';
  const active: ToolId | null = onStart ? null : trayIdOf(page);
  const [recent, setRecent] = useState<string[]>(loadRecent);
  const [search, setSearch] = useState<{ initial: string } | null>(null);

  useEffect(() => {
    if (!active) return;
    setRecent((r) => {
      const next = addRecent(r, active);
      if (next !== r) writeKey(RECENT_KEY, JSON.stringify(next));
      return next;
    });
  }, [active]);

  // Closing the panel clears and closes the search.
  useEffect(() => {
    if (!open) setSearch(null);
  }, [open]);

  // Typing a letter while the panel is open starts a search with it.
  useEffect(() => {
    if (!open || search) return;
    const onKey = (e: KeyboardEvent): void => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || isEditable(e.target)) return;
      if (/^[a-z]$/i.test(e.key)) {
        e.preventDefault();
        setSearch({ initial: e.key });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, search]);

  const closeTab = (id: string): void => {
    const next = recent.filter((r) => r !== id);
    setRecent(next);
    writeKey(RECENT_KEY, JSON.stringify(next));
    if (id === active) navigation.go('home');
  };

  const unread = holders.notices.unread;
  const tabs = recent.filter((id): id is ToolId => isToolId(id) && tray.includes(id));

  return (
    <div className={`deck${dock === 'right' ? ' is-mirrored' : ''}`}>
      <DeckLive />
      <div className="deck-main">
        <div className="deck-bar">
          {search ? (
            <DeckSearch initial={search.initial} onClose={() => setSearch(null)} />
          ) : (
            <>
              <div className="deck-tabs" role="tablist">
                <button type="button" role="tab" aria-selected={onStart} className={`deck-tab${onStart ? ' is-active' : ''}`} onClick={() => navigation.go('home')}>
                  Start
                </button>
                {tabs.map((id) => {
                  const Icon = TOOL_ICONS[id];
                  const label = TOOL_LABELS[id];
                  const dot = id === 'notifications' && unread > 0;
                  return (
                    <span key={id} className={`deck-tab${id === active ? ' is-active' : ''}`} data-tint={id}>
                      <button type="button" role="tab" aria-selected={id === active} aria-label={dot ? `${label}, ${unread} unread` : label} title={label} onClick={() => navigation.go(id)}>
                        <Icon size={14} aria-hidden="true" />
                        <span className="deck-tab-label">{label}</span>
                        {dot ? <span className="deck-dot" aria-hidden="true" /> : null}
                      </button>
                      <button type="button" className="deck-tab-close" aria-label={`Close ${label}`} onClick={() => closeTab(id)}>
                        <X size={11} aria-hidden="true" />
                      </button>
                    </span>
                  );
                })}
              </div>
              <button type="button" className="chrome-btn" aria-label="Search" title="Search (or just start typing)" onClick={() => setSearch({ initial: '' })}>
                <Search size={15} aria-hidden="true" />
              </button>
            </>
          )}
          <button type="button" className="chrome-btn" data-tint="close" aria-label="Close panel" title="Close" onClick={dismiss}>
            <X size={15} aria-hidden="true" />
          </button>
        </div>
        <div className="expanded-body deck-body">
          <PanelNotices />
          {onStart ? <DeckStart /> : <PagePane page={page} />}
        </div>
      </div>
    </div>
  );
}
