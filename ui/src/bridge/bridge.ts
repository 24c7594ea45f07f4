import type { ArgsOf, CommandName, EventName, HostEvents, None, ResultOf, SourceSummary } from './commands';
import { noteAnswer } from './programStarts';

export * from './commands';
export { onProgramStarted, openFromPage } from './programStarts';

/** Fixed at load: the page runs inside the desktop shell. */
export const inShell: boolean = typeof window !== 'undefined' && '__QUORVEL__' in window;

type CoreModule = typeof import('./shellCore');
type EventModule = typeof import('./shellEvent');

let coreModule: Promise<CoreModule> | null = null;
let eventModule: Promise<EventModule> | null = null;

function loadCore(): Promise<CoreModule> {
  coreModule ??= import('./shellCore');
  return coreModule;
}

function loadEvents(): Promise<EventModule> {
  eventModule ??= import('./shellEvent');
  return eventModule;
}

const noop = (): void => {};

type ArgsParam<N extends CommandName> = ArgsOf<N> extends None ? [args?: None] : [args: ArgsOf<N>];

/**
 * Calls a host command. Resolves to its result, or to null outside the shell
 * and on any failure; never rejects, so each caller supplies its own default.
 */
export async function invokeSafe<N extends CommandName>(name: N, ...rest: ArgsParam<N>): Promise<ResultOf<N> | null> {
  if (!inShell) return null;
  try {
    return await call(name, (rest[0] ?? {}) as Record<string, unknown>);
  } catch {
    return null;
  }
}

/**
 * Calls a host command like invokeSafe, but a refusal rejects (with the host's sentence), for
 * callers that must not show a change the host could not keep as done. Outside the shell there is
 * no host to refuse: it resolves to null there, as invokeSafe does.
 */
export async function invokeChecked<N extends CommandName>(name: N, ...rest: ArgsParam<N>): Promise<ResultOf<N> | null> {
  if (!inShell) return null;
  return call(name, (rest[0] ?? {}) as Record<string, unknown>);
}

async function call<N extends CommandName>(name: N, args: Record<string, unknown>): Promise<ResultOf<N> | null> {
  const core = await loadCore();
  const result = await core.invoke(name, args);
  noteAnswer(name, args, result);
  return (result ?? null) as ResultOf<N> | null;
}

/**
 * Subscribes to a host event; the callback receives the payload alone.
 * Resolves to the unlisten function, or to a no-op outside the shell or when
 * the subscription fails.
 */
export async function listenSafe<E extends EventName>(
  event: E,
  callback: (payload: HostEvents[E]) => void,
): Promise<() => void> {
  if (!inShell) return noop;
  try {
    const events = await loadEvents();
    const unlisten = events.listen(event, (payload) => callback(payload as HostEvents[E]));
    return typeof unlisten === 'function' ? unlisten : noop;
  } catch {
    return noop;
  }
}

export const CALENDAR_ADD_FAILED = "Couldn't add that calendar.";

/**
 * Adding a calendar link is the one call whose failure the user reads, so it
 * bypasses invokeSafe: the host's sentence is thrown on as the error message.
 */
export async function addCalendarSource(args: ArgsOf<'calendar_add_source'>): Promise<SourceSummary> {
  let core: CoreModule;
  try {
    if (!inShell) throw new Error('outside the shell');
    core = await loadCore();
  } catch {
    throw new Error(CALENDAR_ADD_FAILED);
  }
  try {
    return (await core.invoke('calendar_add_source', { ...args })) as SourceSummary;
  } catch (err) {
    if (typeof err === 'string') throw new Error(err);
    throw new Error(CALENDAR_ADD_FAILED);
  }
}

/** Subscribes from an effect: unlistens on cleanup, also when the subscription resolves after it. */
export function subscribe<E extends EventName>(event: E, callback: (payload: HostEvents[E]) => void): () => void {
  let mounted = true;
  let unlisten: () => void = noop;
  void listenSafe(event, (payload) => {
    if (mounted) callback(payload);
  }).then((fn) => {
    if (mounted) unlisten = fn;
    else fn();
  });
  return () => {
    mounted = false;
    unlisten();
  };
}
