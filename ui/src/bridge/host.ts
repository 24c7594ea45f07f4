// The object the desktop shell injects before the page's scripts run.
export interface HostBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __QUORVEL__?: HostBridge;
  }
}

export function hostBridge(): HostBridge {
  const host = window.__QUORVEL__;
  if (!host) throw new Error('desktop shell bridge missing');
  return host;
}
