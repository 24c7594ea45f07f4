import { useEffect, useRef, useState } from 'react';
import { Clipboard, Copy, Earth, FileText, Image } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { EmptyState } from '../../components/widgets/widgets';
import type { ClipboardEntry } from '../../holders/types';
import { ageLabel, displayKind, matching, previewText, rowName, type DisplayKind } from './clipText';
import { textDragProps } from './textDrag';
import './clipboard.css';

const KIND_ICONS: Record<DisplayKind, typeof Clipboard> = { link: Earth, code: FileText, image: Image, text: Clipboard };
const COPIED_MS = 1400;

function Row({ entry, copied, now, onCopy }: { entry: ClipboardEntry; copied: boolean; now: number; onCopy(): void }) {
  const Icon = KIND_ICONS[displayKind(entry)];
  const age = copied ? 'Copied' : ageLabel(entry.at, now);
  return (
    <li
      className={`clip-row${copied ? ' is-copied' : ''}`}
      aria-label={rowName(entry.text, age)}
      title={`${entry.text}\n\nClick to copy, or drag into another app`}
      {...textDragProps(entry.text)}
    >
      <Icon size={15} className="clip-kind" aria-hidden="true" />
      <button type="button" className="clip-text" onClick={onCopy}>
        <span className="clip-lines">{previewText(entry.text)}</span>
      </button>
      <span className="clip-age">{age}</span>
      <button type="button" className="clip-copy" aria-label="Copy item" onClick={onCopy}>
        <Copy size={13} aria-hidden="true" />
      </button>
    </li>
  );
}

export default function ClipboardPage() {
  const { holders } = usePanel();
  const { items, copy } = holders.clipboard;
  const [search, setSearch] = useState('');
  // The copied text, not its row: the host records a copied text again under a new id at the top.
  const [copiedText, setCopiedText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const onCopy = (entry: ClipboardEntry): void => {
    copy(entry.text);
    setCopiedText(entry.text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopiedText(null), COPIED_MS);
  };

  const shown = matching(items, search);
  const now = Date.now();
  return (
    <div className="clip-page">
      <div className="clip-bar">
        <span className="clip-count">{items.length > 0 ? `Recent · ${items.length}` : 'Recent'}</span>
        <input
          type="search"
          className="clip-search"
          placeholder="Search clipboard"
          aria-label="Search clipboard"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      {shown.length === 0 ? (
        <EmptyState>{search ? 'No matches' : 'Copy something to see it here'}</EmptyState>
      ) : (
        <ul className="clip-list">
          {shown.map((entry) => (
            <Row key={entry.id} entry={entry} copied={copiedText === entry.text} now={now} onCopy={() => onCopy(entry)} />
          ))}
        </ul>
      )}
    </div>
  );
}
