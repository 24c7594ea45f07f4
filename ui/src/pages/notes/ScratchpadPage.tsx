import { useState } from 'react';
import { Pin, Trash2 } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { usePanelNow } from '../../components/PanelContext';
import { readKey, writeKey } from '../../lib/storage';
import { countLabel, readSavedAt, saveScratch, savedLabel, SCRATCH_PINNED_KEY, SCRATCH_TEXT_KEY } from './scratchpad';
import '../tools.css';

export default function ScratchpadPage() {
  const now = usePanelNow();
  const [text, setText] = useState(() => readKey(SCRATCH_TEXT_KEY) ?? '');
  const [pinned, setPinned] = useState(() => readKey(SCRATCH_PINNED_KEY) === '1');
  const [savedAt, setSavedAt] = useState(readSavedAt);
  const edit = (value: string): void => {
    const at = Date.now();
    setText(value);
    setSavedAt(at);
    saveScratch(value, at);
  };
  return (
    <div className="panel-content scratch">
      <div className="scratch-bar">
        <button
          type="button"
          className={`chip${pinned ? ' is-on' : ''}`}
          aria-pressed={pinned}
          onClick={() => {
            writeKey(SCRATCH_PINNED_KEY, pinned ? '0' : '1');
            setPinned(!pinned);
          }}
        >
          <Pin size={12} /> {pinned ? 'Pinned' : 'Pin to notch'}
        </button>
        <button type="button" className="icon-btn" aria-label="Clear scratchpad" onClick={() => edit('')}>
          <Trash2 size={13} />
        </button>
      </div>
      <textarea
        className="scratch-input"
        data-no-drag
        value={text}
        placeholder="Type here…"
        aria-label="Scratchpad"
        onChange={(e) => edit(e.target.value)}
        onDragStart={() => void invokeSafe('drag_out_state', { active: true })}
        onDragEnd={() => void invokeSafe('drag_out_state', { active: false })}
      />
      <div className="scratch-foot dim">
        <span>{savedLabel(pinned, savedAt, now)}</span>
        <span>{countLabel(text)}</span>
      </div>
    </div>
  );
}
