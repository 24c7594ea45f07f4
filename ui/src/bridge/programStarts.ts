// The panel gives way to a program it asked the host to start (a browser, a file's viewer, the
// file manager, a meeting, a settings or screenshot tool): the notch stays above every window, so
// the new window would open under the panel and stay hidden until the pointer left it.

type Listener = () => void;

const listeners = new Set<Listener>();

/**
 * Whether a command, when the host answers true, has started a program in a window of its own.
 * The other quick actions start none: "mute" answers the new mute state, and lock and sleep hand
 * the screen to the session, which covers every window (the panel included) by itself.
 */
export function startsProgram(name: string, args: Readonly<Record<string, unknown>>): boolean {
  if (name === 'open_url' || name === 'open_meeting' || name === 'reveal_file') return true;
  return name === 'quick_action' && args.action === 'screenshot';
}

function announce(): void {
  for (const listener of [...listeners]) listener();
}

/** Hears each answer of the host; a program started is announced to the listeners. */
export function noteAnswer(name: string, args: Readonly<Record<string, unknown>>, result: unknown): void {
  if (result === true && startsProgram(name, args)) announce();
}

/** Calls `listener` after each program the page started; returns the unsubscribe. */
export function onProgramStarted(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/**
 * Opens a web address the page's own way, for when the host did not open it: inside the shell
 * window.open hands the address to the desktop's browser, outside it opens a tab. Whether anything
 * opened is not told (with noopener the answer is always null), so the panel gives way as for a
 * program the host started.
 */
export function openFromPage(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
  announce();
}
