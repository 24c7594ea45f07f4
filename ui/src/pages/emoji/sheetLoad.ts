// The sprite sheet is one large PNG, and the web engine of the desktop shell keeps no finished copy
// for a second requester (its memory cache is kept minimal): an image decoded to learn that the
// sheet is ready, and the stylesheet rule that draws the glyphs, would each fetch and decode it.
// So the page fetches the sheet once, names that copy (an object URL) in the one rule every glyph
// shares, and knows when the bytes are in; the engine then decodes it once, where the glyphs are
// drawn. A pointer resting on an Emoji button starts the fetch before the click. The copy is let go
// a little after the last user, so a quick return does not fetch it again.
import { useLayoutEffect, useState } from 'react';
import { SHEET_URL } from 'virtual:emoji-sheet-url';

/** How long the fetched sheet outlives its last user (the page, or a pointer's rest on a button). */
export const SHEET_LINGER_MS = 10_000;

interface Loaded {
  ready: Promise<string>;
  url: string | null;
  abort: AbortController;
}

let loaded: Loaded | null = null;
let users = 0;
let linger: ReturnType<typeof setTimeout> | undefined;

/** Whether the sheet can be fetched into a copy of its own; without that the rule names the asset. */
export function canFetchSheet(): boolean {
  return typeof fetch === 'function' && typeof URL.createObjectURL === 'function';
}

function start(): Loaded {
  const abort = new AbortController();
  const entry: Loaded = { ready: Promise.resolve(SHEET_URL), url: null, abort };
  entry.ready = fetch(SHEET_URL, { signal: abort.signal })
    .then((reply) => (reply.ok ? reply.blob() : Promise.reject(new Error(`sheet: ${reply.status}`))))
    .then((blob) => {
      if (abort.signal.aborted) return SHEET_URL;
      entry.url = URL.createObjectURL(blob);
      return entry.url;
    })
    // Whatever failed, the rule names the asset itself and the engine loads it as it can.
    .catch(() => SHEET_URL);
  return entry;
}

function drop(): void {
  if (!loaded) return;
  loaded.abort.abort();
  if (loaded.url) URL.revokeObjectURL(loaded.url);
  loaded = null;
}

/**
 * Takes the sheet for a user: `ready` gives the address the stylesheet rule names once the bytes
 * are in; `release` lets it go (after SHEET_LINGER_MS when no other user holds it).
 */
export function holdSheet(): { ready: Promise<string>; release(): void } {
  if (!canFetchSheet()) return { ready: Promise.resolve(SHEET_URL), release: () => undefined };
  clearTimeout(linger);
  users += 1;
  loaded ??= start();
  let released = false;
  return {
    ready: loaded.ready,
    release() {
      if (released) return;
      released = true;
      users -= 1;
      if (users === 0) linger = setTimeout(drop, SHEET_LINGER_MS);
    },
  };
}

/** Starts the fetch ahead of the page (a pointer resting on its button); kept for SHEET_LINGER_MS. */
export function prefetchSheet(): void {
  holdSheet().release();
}

/** The stylesheet rule that draws every glyph from the sheet at `url`. */
export function sheetRule(url: string): string {
  return `.emoji-glyph.is-sheet { background-image: url(${JSON.stringify(url)}); }`;
}

/** The address the glyphs' rule names, or null while the sheet's bytes are on their way. */
export function useSheet(): string | null {
  // Bytes already in (fetched while the pointer rested on the button) are named in the first
  // render, so the page is laid out and styled once, not first as loading and then again. The
  // hold is taken before the browser gets control back, so the linger cannot let them go between.
  const [url, setUrl] = useState<string | null>(() => (canFetchSheet() ? (loaded?.url ?? null) : SHEET_URL));
  useLayoutEffect(() => {
    const held = holdSheet();
    let live = true;
    void held.ready.then((ready) => {
      if (live) setUrl(ready);
    });
    return () => {
      live = false;
      held.release();
    };
  }, []);
  return url;
}
