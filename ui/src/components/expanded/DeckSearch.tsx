import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Search, SlidersHorizontal, Zap } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { deckSearch, type SearchResult } from '../../lib/deckSearch';
import { TOOL_ICONS } from '../icons';
import { usePanel } from '../PanelContext';

/** Runs a result: a tool or setting navigates, an action acts. */
export function useRunResult(): (r: SearchResult) => void {
  const { navigation, holders, dismiss } = usePanel();
  return (r) => {
    const t = r.target;
    if (t.kind !== 'action') return navigation.go(t.id);
    if (t.id === 'focus') holders.timer.toggleFocus();
    else if (t.id === 'screenshot') {
      dismiss();
      setTimeout(() => void invokeSafe('quick_action', { action: 'screenshot' }), 280);
    } else if (t.id === 'mute-sound') holders.quick.toggleSpeaker();
    else holders.quick.toggleMic();
  };
}

export function DeckSearch({ initial, onClose }: { initial: string; onClose: () => void }) {
  const { tray, holders } = usePanel();
  const [query, setQuery] = useState(initial);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const run = useRunResult();
  const results = useMemo(
    () =>
      deckSearch(query, tray, {
        focusRunning: holders.timer.focusRunning,
        speakerMuted: holders.quick.speakerMuted,
        micMuted: holders.quick.micMuted,
      }),
    [query, tray, holders.timer.focusRunning, holders.quick],
  );
  useEffect(() => input.current?.focus(), []);
  useEffect(() => setHighlight(0), [query]);

  const onKey = (e: KeyboardEvent<HTMLInputElement>): void => {
    if (e.key === 'Escape') {
      // Keep the panel's own Escape handling from closing the panel.
      e.preventDefault();
      e.nativeEvent.stopImmediatePropagation();
      e.stopPropagation();
      if (query) setQuery('');
      else onClose();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (results.length === 0) return;
      const d = e.key === 'ArrowDown' ? 1 : -1;
      setHighlight((h) => (h + d + results.length) % results.length);
    } else if (e.key === 'Enter') {
      const r = results[highlight];
      if (r) {
        run(r);
        onClose();
      }
    }
  };

  return (
    <div className="deck-search">
      <Search size={15} aria-hidden="true" />
      <input
        ref={input}
        role="combobox"
        aria-expanded={query.trim() !== ''}
        aria-controls="deck-results"
        placeholder="Search tools, settings and actions"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={onKey}
        onBlur={() => {
          if (!query.trim()) onClose();
        }}
      />
      <kbd className="deck-esc">Esc</kbd>
      {query.trim() ? (
        <ul id="deck-results" role="listbox" className="deck-results">
          {results.length === 0 ? (
            <li className="deck-nomatch">{`Nothing matches “${query.trim()}”`}</li>
          ) : (
            results.map((r, i) => {
              const Icon = r.target.kind === 'tool' ? TOOL_ICONS[r.target.id] : r.target.kind === 'setting' ? SlidersHorizontal : Zap;
              return (
                <li
                  key={`${r.target.kind}:${r.target.id}`}
                  role="option"
                  aria-selected={i === highlight}
                  className={`deck-result${i === highlight ? ' is-active' : ''}`}
                  onMouseEnter={() => setHighlight(i)}
                  onPointerDown={(e) => {
                    e.preventDefault();
                    run(r);
                    onClose();
                  }}
                >
                  <Icon size={15} aria-hidden="true" />
                  <span className="deck-result-label">{r.label}</span>
                  <span className="deck-result-hint">{r.hint}</span>
                </li>
              );
            })
          )}
        </ul>
      ) : null}
    </div>
  );
}
