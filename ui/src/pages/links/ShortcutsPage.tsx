import { useState, type FormEvent } from 'react';
import { AppWindow, Code, Folder, Globe, Music2, Play, Plus, Terminal, X } from 'lucide-react';
import { invokeSafe } from '../../bridge/bridge';
import { readJson, writeKey } from '../../lib/storage';
import { makeShortcut, MAX_SHORTCUTS, openWebAddress, readShortcuts, shortcutGlyph, SHORTCUTS_KEY, type Shortcut } from './launch';
import './links.css';

const GLYPH_ICONS = { code: Code, 'music-2': Music2, folder: Folder, terminal: Terminal, globe: Globe, play: Play };

function ShortcutGlyph({ shortcut }: { shortcut: Shortcut }) {
  const [failed, setFailed] = useState(false);
  const glyph = shortcutGlyph(shortcut);
  if (glyph) {
    const Icon = GLYPH_ICONS[glyph.icon];
    return <Icon size={22} color={glyph.color} aria-hidden="true" />;
  }
  if (shortcut.icon && !failed) {
    return <img src={shortcut.icon} width={32} height={32} alt="" draggable={false} onError={() => setFailed(true)} />;
  }
  return <AppWindow size={22} aria-hidden="true" />;
}

function launch(s: Shortcut): void {
  if (s.kind === 'web') void openWebAddress(s.target);
  else void invokeSafe('open_url', { url: s.target });
}

export default function ShortcutsPage() {
  const [list, setList] = useState<Shortcut[]>(() => readShortcuts(readJson<unknown>(SHORTCUTS_KEY, null)));
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [target, setTarget] = useState('');
  const full = list.length >= MAX_SHORTCUTS;

  const store = (next: Shortcut[]): void => {
    setList(next);
    writeKey(SHORTCUTS_KEY, JSON.stringify(next));
  };

  const submit = (e: FormEvent): void => {
    e.preventDefault();
    const s = makeShortcut(name, target);
    if (!s) return;
    store([...list, s].slice(0, MAX_SHORTCUTS));
    setName('');
    setTarget('');
    setAdding(false);
  };

  return (
    <div className="shortcuts-page">
      <div className="links-head">
        <span className="links-label">{`${list.length} of ${MAX_SHORTCUTS} shortcuts`}</span>
        <button type="button" className="shortcuts-toggle" disabled={!adding && full} onClick={() => setAdding((a) => !a)}>
          {adding ? <X size={14} aria-hidden="true" /> : <Plus size={14} aria-hidden="true" />}
          {adding ? 'Cancel' : 'Add'}
        </button>
      </div>
      {adding ? (
        <form className="links-form" onSubmit={submit}>
          <input type="text" aria-label="Name" placeholder="Name" value={name} onChange={(e) => setName(e.target.value)} />
          <input type="text" aria-label="Target" placeholder="URL or app" value={target} onChange={(e) => setTarget(e.target.value)} />
          <button type="submit">Add</button>
        </form>
      ) : null}
      <ul className="shortcuts-grid">
        {list.map((s, i) => (
          <li key={`${i}-${s.name}-${s.target}`} className="shortcut-tile">
            <button type="button" className="shortcut-open" aria-label={`Open ${s.name}`} title={s.name} onClick={() => launch(s)}>
              <ShortcutGlyph shortcut={s} />
              <span className="shortcut-name">{s.name}</span>
            </button>
            <button
              type="button"
              className="links-remove"
              aria-label={`Remove ${s.name}`}
              onClick={() => store(list.filter((x) => !(x.name === s.name && x.target === s.target)))}
            >
              <X size={12} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
