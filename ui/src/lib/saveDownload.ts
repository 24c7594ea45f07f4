// Saving a blob as a file through a download link. Inside the shell the host saves it and tells
// the page how that ended, by the name the page gave: "download-saved" with the name the file
// got (a clash adds " (1)"), or "download-failed" with the sentence to show. What the page shows
// follows that answer. Outside the shell the browser saves it as it will, under the name given.
import { inShell, listenSafe } from '../bridge/bridge';

export type SaveOutcome = { saved: true; name: string } | { saved: false; message: string };

// Downloads waiting for the host's answer, by requested name, oldest first.
const waiting = new Map<string, ((outcome: SaveOutcome) => void)[]>();
let listening: Promise<unknown> | null = null;

function settle(name: unknown, outcome: SaveOutcome): void {
  if (typeof name !== 'string') return;
  const queue = waiting.get(name);
  const next = queue?.shift();
  if (queue && queue.length === 0) waiting.delete(name);
  next?.(outcome);
}

// Subscribed once for the page's life: an answer may come after the view that asked has gone.
function listen(): Promise<unknown> {
  listening ??= Promise.all([
    listenSafe('download-saved', (p) => {
      if (typeof p?.savedName === 'string') settle(p.name, { saved: true, name: p.savedName });
    }),
    listenSafe('download-failed', (p) => {
      if (typeof p?.message === 'string') settle(p.name, { saved: false, message: p.message });
    }),
  ]);
  return listening;
}

function clickLink(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1500);
}

/** Offers `blob` as the file `name`; resolves with how the save ended. */
export async function saveDownload(blob: Blob, name: string): Promise<SaveOutcome> {
  if (!inShell) {
    clickLink(blob, name);
    return { saved: true, name };
  }
  await listen();
  return new Promise((resolve) => {
    const queue = waiting.get(name) ?? [];
    queue.push(resolve);
    waiting.set(name, queue);
    clickLink(blob, name);
  });
}
