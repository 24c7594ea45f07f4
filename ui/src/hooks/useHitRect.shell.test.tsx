import { act, render } from '@testing-library/react';
import { useRef } from 'react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import type { Size } from '../lib/geometry';
import { useHitRect, type FrameClock } from './useHitRect';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

/** Animation frames run by the test, one at a time. */
class Frames implements FrameClock {
  private next = 1;
  pending = new Map<number, () => void>();
  request(callback: () => void): number {
    this.pending.set(this.next, callback);
    return this.next++;
  }
  cancel(handle: number): void {
    this.pending.delete(handle);
  }
  run(): void {
    const due = [...this.pending.values()];
    this.pending.clear();
    act(() => due.forEach((callback) => callback()));
  }
}

let laidOut = { width: 264, height: 40 };
function Notch({ open, frames }: { open: Size | null; frames: FrameClock }) {
  const ref = useRef<HTMLDivElement>(null);
  useHitRect(ref, [open !== null], open, frames);
  return (
    <div
      ref={(el) => {
        if (el && !Object.getOwnPropertyDescriptor(el, 'offsetWidth')) {
          Object.defineProperty(el, 'offsetWidth', { get: () => laidOut.width });
          Object.defineProperty(el, 'offsetHeight', { get: () => laidOut.height });
        }
        (ref as { current: HTMLDivElement | null }).current = el;
      }}
    />
  );
}

const OPEN = { width: 860, height: 628 };
const lastReport = () => host.callsOf('set_hit_rect').at(-1)!;

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  laidOut = { width: 264, height: 40 };
});

describe('the hit rect and the reach reported to the host', () => {
  test('an opening reports the open panel at once; a closing keeps it until the pill has rested two frames', async () => {
    const frames = new Frames();
    const view = render(<Notch open={null} frames={frames} />);
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 292, height: 54, reachWidth: 292, reachHeight: 54 });

    view.rerender(<Notch open={OPEN} frames={frames} />);
    await act(flush);
    // Laid out as the pill still, the reach is the whole open panel.
    expect(lastReport()).toMatchObject({ width: 292, height: 54, reachWidth: 888, reachHeight: 642 });
    laidOut = OPEN;
    frames.run();
    frames.run();
    frames.run();
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 888, height: 642, reachWidth: 888, reachHeight: 642 });

    view.rerender(<Notch open={null} frames={frames} />);
    laidOut = { width: 500, height: 300 };
    frames.run();
    laidOut = { width: 264, height: 40 };
    frames.run();
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 292, height: 54, reachWidth: 888, reachHeight: 642 });
    frames.run(); // the pill's first frame unchanged
    await act(flush);
    expect(lastReport()).toMatchObject({ reachWidth: 888, reachHeight: 642 });
    frames.run(); // and its second
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 292, height: 54, reachWidth: 292, reachHeight: 54 });
    expect(frames.pending.size).toBe(0);
  });

  test('what is on the screen for sure grows two frames after the layout that grew, and shrinks at once', async () => {
    const frames = new Frames();
    const view = render(<Notch open={null} frames={frames} />);
    await act(flush);
    frames.run();
    frames.run();
    frames.run();
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 292, height: 54, shownWidth: 292, shownHeight: 54 });

    view.rerender(<Notch open={OPEN} frames={frames} />);
    laidOut = OPEN;
    frames.run(); // the open panel laid out
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 888, height: 642, shownWidth: 292, shownHeight: 54 });
    frames.run(); // its frame composited
    await act(flush);
    expect(lastReport()).toMatchObject({ shownWidth: 292, shownHeight: 54 });
    frames.run(); // and shown
    await act(flush);
    expect(lastReport()).toMatchObject({ shownWidth: 888, shownHeight: 642 });

    view.rerender(<Notch open={null} frames={frames} />);
    laidOut = { width: 264, height: 40 };
    frames.run();
    await act(flush);
    expect(lastReport()).toMatchObject({ width: 292, height: 54, shownWidth: 292, shownHeight: 54 });
  });

  test('unmounting stops following the frames', async () => {
    const frames = new Frames();
    const view = render(<Notch open={OPEN} frames={frames} />);
    await act(flush);
    expect(frames.pending.size).toBe(1);
    view.unmount();
    expect(frames.pending.size).toBe(0);
  });
});
