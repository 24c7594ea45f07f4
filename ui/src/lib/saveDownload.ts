// Saving a blob as a file through a download link. Inside the shell the host saves it and answers
// every download it was handed, by the download's address (the object URL made here):
// "download-saved" with the name the file got (a clash adds " (1)"), or "download-failed" with the
// sentence to show. What the page shows follows that answer. Outside the shell the browser saves
// it as it will, under the name given.
//
// Inside the shell the links are clicked one at a time, each once the one before it is answered: a
// download link clicked while WebKit is still taking up the previous one cancels that one, which
// then never starts and so is never answered. The object URL lives until its answer, however long
// WebKit takes to read it.
import { inShell, listenSafe } from '../bridge/bridge';

export type SaveOutcome = { saved: true; name: string } | { saved: false; message: string };

interface Save {
  blob: Blob;
  name: string;
  settle(outcome: SaveOutcome): void;
}

// Saves not clicked yet, oldest first, and the one clicked and waiting for its answer.
const queued: Save[] = [];
let clicked: { url: string; save: Save } | null = null;
let listening: Promise<unknown> | null = null;

function answer(url: unknown, outcome: SaveOutcome): void {
  if (!clicked || url !== clicked.url) return;
  const { save } = clicked;
  clicked = null;
  URL.revokeObjectURL(url);
  save.settle(outcome);
  clickNext();
}

// Subscribed once for the page's life: an answer may come after the view that asked has gone.
function listen(): Promise<unknown> {
  listening ??= Promise.all([
    listenSafe('download-saved', (p) => {
      if (typeof p?.savedName === 'string') answer(p.url, { saved: true, name: p.savedName });
    }),
    listenSafe('download-failed', (p) => {
      if (typeof p?.message === 'string') answer(p.url, { saved: false, message: p.message });
    }),
  ]);
  return listening;
}

function clickLink(url: string, name: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

function clickNext(): void {
  const save = clicked ? undefined : queued.shift();
  if (!save) return;
  const url = URL.createObjectURL(save.blob);
  clicked = { url, save };
  clickLink(url, save.name);
}

/** Offers `blob` as the file `name`; resolves with how the save ended. */
export async function saveDownload(blob: Blob, name: string): Promise<SaveOutcome> {
  if (!inShell) {
    const url = URL.createObjectURL(blob);
    clickLink(url, name);
    setTimeout(() => URL.revokeObjectURL(url), 1500);
    return { saved: true, name };
  }
  await listen();
  return new Promise((settle) => {
    queued.push({ blob, name, settle });
    clickNext();
  });
}
