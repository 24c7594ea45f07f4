// A stand-in for the desktop shell's bridge object. Tests that need the page
// to run "inside the shell" install it before the bridge module loads:
//
//   const host = await vi.hoisted(async () => (await import("../test/FakeHost")).installFakeHost());
//
// Answers come from a table: a value, a function of the arguments, or
// `reject(sentence)`; a command without an answer resolves to null.
import type { CommandName, EventName, HostEvents } from '../bridge/commands';

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export class Rejection {
  constructor(readonly reason: unknown) {}
}

export const reject = (reason: unknown): Rejection => new Rejection(reason);

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeHost {
  readonly calls: Call[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  answer(name: CommandName, answer: Answer): this {
    this.answers.set(name, answer);
    return this;
  }

  callsOf(name: CommandName): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  emit<E extends EventName>(event: E, payload: HostEvents[E]): void {
    for (const cb of this.listeners.get(event) ?? []) cb(payload);
  }

  listenerCount(event: EventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  reset(): void {
    this.calls.length = 0;
    this.answers.clear();
  }

  readonly bridge = {
    invoke: (name: string, args: Record<string, unknown>): Promise<unknown> => {
      this.calls.push({ name, args });
      if (!this.answers.has(name)) return Promise.resolve(null);
      let value = this.answers.get(name);
      if (typeof value === 'function') value = (value as (a: Record<string, unknown>) => unknown)(args);
      if (value instanceof Rejection) return Promise.reject(value.reason);
      return Promise.resolve(value);
    },
    listen: (event: string, callback: (payload: unknown) => void): (() => void) => {
      let set = this.listeners.get(event);
      if (!set) this.listeners.set(event, (set = new Set()));
      set.add(callback);
      return () => set.delete(callback);
    },
  };
}

export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  window.__QUORVEL__ = host.bridge;
  return host;
}

/** Lets pending promise callbacks run (command replies are asynchronous). */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

/**
 * Loads the bridge's lazily imported command and event modules once, so that
 * later calls and subscriptions settle within a few microtasks.
 */
export async function warmBridge(host: FakeHost): Promise<void> {
  const bridge = await import('../bridge/bridge');
  await bridge.invokeSafe('set_osd', { enabled: false });
  (await bridge.listenSafe('position-debug', () => {}))();
  host.calls.length = 0;
}
