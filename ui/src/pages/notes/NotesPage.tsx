import { useState } from 'react';
import { Pin, Plus, StickyNote, X } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { PINNED_NOTE_KEY } from '../../holders/notes';
import { readKey } from '../../lib/storage';
import { textDragProps } from './textDrag';
import '../tools.css';

export default function NotesPage() {
  const { holders } = usePanel();
  const { notes, pinCounter } = holders;
  const [draft, setDraft] = useState('');
  // pinCounter changes whenever the pinned note does; read it again then.
  void pinCounter;
  const pinned = readKey(PINNED_NOTE_KEY);
  const submit = (): void => {
    if (!draft.trim()) return;
    notes.add(draft);
    setDraft('');
  };
  const n = notes.list.length;
  return (
    <div className="panel-content notes-screen">
      <div className="list-widget is-notes">
        <form
          className="note-composer"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <input
            value={draft}
            maxLength={80}
            placeholder="Add a note"
            aria-label="Notes"
            onChange={(e) => setDraft(e.target.value)}
          />
          <button type="submit" disabled={!draft.trim()}>
            <Plus size={14} /> Add
          </button>
        </form>
        {n === 0 ? (
          <div className="notes-empty">
            <StickyNote size={20} />
            <div>No notes yet</div>
            <div className="dim">Write something and press Enter</div>
          </div>
        ) : (
          <ul className="note-list">
            {notes.list.map((text) => {
              const on = text === pinned;
              return (
                <li key={text} className="note-row" title="Drag into another app" {...textDragProps(text)}>
                  <span className="note-text">{text}</span>
                  <button
                    type="button"
                    className={`icon-btn${on ? ' is-on' : ''}`}
                    aria-pressed={on}
                    aria-label={on ? 'Unpin note' : 'Pin to notch'}
                    title={on ? 'Unpin' : 'Pin to notch'}
                    onClick={() => notes.pin(text)}
                  >
                    <Pin size={13} />
                  </button>
                  <button type="button" className="icon-btn" aria-label="Remove" onClick={() => notes.remove(text)}>
                    <X size={13} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <div className="dim note-foot">
          {`${n} ${n === 1 ? 'note' : 'notes'} · Pin one to show it on the notch · Drag a note into any app`}
        </div>
      </div>
    </div>
  );
}
