import { useState, type FormEvent } from 'react';
import { ArrowRight, Bookmark, Plus, Search, X } from 'lucide-react';
import { readJson, writeKey } from '../../lib/storage';
import {
  LINKS_KEY, linkHost, makeLink, MAX_LINKS, openWebAddress, readLinks, SEARCH_SERVICES, searchTarget,
  type SavedLink, type SearchServiceId,
} from './launch';
import './links.css';

function useLinks() {
  const [links, setLinks] = useState<SavedLink[]>(() => readLinks(readJson<unknown>(LINKS_KEY, [])));
  const store = (next: SavedLink[]): void => {
    setLinks(next);
    writeKey(LINKS_KEY, JSON.stringify(next));
  };
  return {
    links,
    add(title: string, address: string): void {
      const link = makeLink(title, address, Date.now());
      if (link) store([link, ...links].slice(0, MAX_LINKS));
    },
    remove(id: string): void {
      store(links.filter((l) => l.id !== id));
    },
  };
}

export default function LinksPage() {
  const { links, add, remove } = useLinks();
  const [query, setQuery] = useState('');
  const [service, setService] = useState<SearchServiceId>('google');
  const [adding, setAdding] = useState(false);
  const [url, setUrl] = useState('');
  const [name, setName] = useState('');

  const go = (): void => {
    const target = searchTarget(query, service);
    if (target) void openWebAddress(target);
  };

  const submit = (e: FormEvent): void => {
    e.preventDefault();
    add(name || url, url);
    setUrl('');
    setName('');
    setAdding(false);
  };

  return (
    <div className="links-page">
      <div className="links-search">
        <Search size={15} aria-hidden="true" />
        <input
          type="text"
          placeholder="Search the web..."
          aria-label="Search the web"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') go();
          }}
        />
        <button type="button" className="links-go" onClick={go}>
          Go <ArrowRight size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="links-services">
        {SEARCH_SERVICES.map((s) => (
          <button key={s.id} type="button" className={`links-service${s.id === service ? ' is-active' : ''}`} aria-pressed={s.id === service} onClick={() => setService(s.id)}>
            {s.label}
          </button>
        ))}
      </div>
      <div className="links-head">
        <Bookmark size={13} aria-hidden="true" />
        <span className="links-label">SAVED LINKS</span>
        <span className="links-count">{links.length}</span>
        <button type="button" className="links-add" aria-label="Add link" aria-expanded={adding} onClick={() => setAdding((a) => !a)}>
          <Plus size={14} aria-hidden="true" />
        </button>
      </div>
      {adding ? (
        <form className="links-form" onSubmit={submit}>
          <input type="text" aria-label="URL" placeholder="https://…" value={url} onChange={(e) => setUrl(e.target.value)} />
          <input type="text" aria-label="Name" placeholder="Name (optional)" value={name} onChange={(e) => setName(e.target.value)} />
          <button type="submit">Add</button>
        </form>
      ) : null}
      {links.length === 0 ? (
        <div className="links-empty">No saved links</div>
      ) : (
        <ul className="links-grid">
          {links.map((l) => (
            <li key={l.id} className="links-card">
              <button type="button" className="links-open" title={l.url} onClick={() => void openWebAddress(l.url)}>
                <span className="links-avatar" aria-hidden="true">{(l.title[0] ?? 'l').toUpperCase()}</span>
                <span className="links-text">
                  <span className="links-title">{l.title}</span>
                  <span className="links-host">{linkHost(l)}</span>
                </span>
              </button>
              <button type="button" className="links-remove" aria-label="Remove link" onClick={() => remove(l.id)}>
                <X size={12} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
