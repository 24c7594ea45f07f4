// When the expanded panel is open: hover, pinning, dismissal and the latch of
// a soft open (stays open until the pointer has come onto the notch and left).

export const CLOSE_DELAY_MS = 110;

export type Latch = 'off' | 'waiting' | 'latched';

export interface OpeningState {
  hovering: boolean;
  pinned: boolean;
  dismissed: boolean;
  latch: Latch;
  open: boolean;
}

export type Schedule = (fn: () => void, ms: number) => () => void;

const browserSchedule: Schedule = (fn, ms) => {
  const t = setTimeout(fn, ms);
  return () => clearTimeout(t);
};

export class OpeningController {
  private state: OpeningState = { hovering: false, pinned: false, dismissed: false, latch: 'off', open: false };
  private cancelClose: (() => void) | null = null;
  private listeners = new Set<() => void>();

  constructor(private readonly schedule: Schedule = browserSchedule) {}

  get snapshot(): OpeningState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): OpeningState => this.state;

  setHover(hovering: boolean): void {
    if (hovering === this.state.hovering) return;
    let { latch, pinned } = this.state;
    if (latch === 'waiting' && hovering) latch = 'latched';
    else if (latch === 'latched' && !hovering) {
      latch = 'off';
      pinned = false;
    }
    this.update({ hovering, latch, pinned });
  }

  pinOpen(): void {
    this.update({ latch: 'off', dismissed: false, pinned: true });
  }

  softOpen(): void {
    this.update({ dismissed: false, pinned: true, latch: this.state.hovering ? 'latched' : 'waiting' });
  }

  dismiss(): void {
    this.update({ latch: 'off', pinned: false, dismissed: true });
  }

  togglePin(): void {
    this.update({ latch: 'off', dismissed: false, pinned: !this.state.pinned });
  }

  private update(patch: Partial<OpeningState>): void {
    this.cancelClose?.();
    this.cancelClose = null;
    const s = { ...this.state, ...patch };
    const active = s.hovering || s.pinned;
    if (active && !s.dismissed) {
      s.open = true;
    } else if (active) {
      s.open = false;
    } else {
      s.dismissed = false;
      // A pending close is cancelled whenever the state is evaluated again.
      if (s.open) {
        this.cancelClose = this.schedule(() => {
          this.cancelClose = null;
          this.set({ ...this.state, open: false });
        }, CLOSE_DELAY_MS);
      }
    }
    this.set(s);
  }

  private set(next: OpeningState): void {
    const s = this.state;
    if (
      s.hovering === next.hovering && s.pinned === next.pinned && s.dismissed === next.dismissed &&
      s.latch === next.latch && s.open === next.open
    ) return;
    this.state = next;
    for (const l of this.listeners) l();
  }
}
