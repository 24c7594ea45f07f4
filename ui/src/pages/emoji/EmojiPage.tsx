import { useEffect, useRef, useState } from 'react';
import { Search } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { categories, hintText, loadRecent, pushRecent, searchEmoji, sheetCell } from './emoji';
import { sheetRule, useSheet } from './sheetLoad';
import './emoji.css';

const COPIED_MS = 900;

const LAST_CELL = 61;

/**
 * An emoji drawn from its cell of the sprite sheet; one the sheet lacks is text in the system's emoji font.
 * The sheet itself comes from the page's one `is-sheet` rule, so every glyph shares one loaded and decoded image.
 */
function Glyph({ emoji, size }: { emoji: string; size: number }) {
  const cell = sheetCell(emoji);
  if (!cell) {
    return (
      <span className="emoji-glyph is-text" role="img" aria-label={emoji}>
        {emoji}
      </span>
    );
  }
  const style = {
    width: size,
    height: size,
    backgroundPosition: `${(cell.column * 100) / LAST_CELL}% ${(cell.row * 100) / LAST_CELL}%`,
  };
  return <span className="emoji-glyph is-sheet" role="img" aria-label={emoji} style={style} />;
}

function EmojiButton({ emoji, size, onCopy }: { emoji: string; size: number; onCopy(e: string): void }) {
  return (
    <button type="button" className="emoji-btn" aria-label={`Copy ${emoji}`} onClick={() => onCopy(emoji)}>
      <Glyph emoji={emoji} size={size} />
    </button>
  );
}

export default function EmojiPage() {
  const cats = categories();
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('smileys');
  const [recent, setRecent] = useState(loadRecent);
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  // Every glyph comes from the sheet: until its bytes are in, the page says it is loading rather
  // than showing rows of empty boxes.
  const sheet = useSheet();

  const copy = (emoji: string): void => {
    void invokeSafe('clipboard_write', { text: emoji });
    setCopied(emoji);
    setRecent((r) => pushRecent(r, emoji));
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPIED_MS);
  };

  const shown = search.trim() ? searchEmoji(search, cats) : (cats.find((c) => c.id === category)?.emoji ?? []);
  const hint = hintText(copied, search, shown.length);

  return (
    <div className="emoji-page">
      <div className="emoji-bar">
        <label className="emoji-search">
          <Search size={14} aria-hidden="true" />
          <input
            type="search"
            placeholder="Search emoji..."
            aria-label="Search emoji"
            autoComplete="off"
            spellCheck={false}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => e.stopPropagation()}
          />
        </label>
        <span className="emoji-hint">
          {copied ? (
            <>
              copied <Glyph emoji={copied} size={14} />
            </>
          ) : (
            hint
          )}
        </span>
      </div>
      {sheet ? <style>{sheetRule(sheet)}</style> : null}
      {!sheet ? (
        <div className="emoji-loading" role="status">
          Loading emoji…
        </div>
      ) : null}
      {/* Laid out at once, shown once the sheet's bytes are in: the page's own work overlaps the fetch. */}
      <div className={`emoji-glyphs${sheet ? '' : ' is-loading'}`} aria-hidden={sheet ? undefined : true}>
        {!search ? (
          <div className="emoji-recent">
            <span className="emoji-recent-label">Recent</span>
            {recent.map((e) => (
              <EmojiButton key={e} emoji={e} size={22} onCopy={copy} />
            ))}
          </div>
        ) : null}
        <div className="emoji-tabs" role="tablist" aria-label="Emoji categories">
          {cats.map((c) => (
            <button
              key={c.id}
              type="button"
              role="tab"
              className="emoji-tab"
              aria-label={c.label}
              title={c.label}
              aria-selected={!search && c.id === category}
              onClick={() => {
                setCategory(c.id);
                setSearch('');
              }}
            >
              <Glyph emoji={c.tab} size={18} />
            </button>
          ))}
        </div>
        {shown.length === 0 ? (
          <div className="emoji-empty">No matches</div>
        ) : (
          <ul className="emoji-grid">
            {shown.map((e) => (
              <li key={e}>
                <EmojiButton emoji={e} size={28} onCopy={copy} />
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
