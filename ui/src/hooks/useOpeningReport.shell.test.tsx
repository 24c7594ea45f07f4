import { act, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { useOpeningReport } from './useOpeningReport';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

// The pill on the top dock and the open panel, where the page lays the notch out.
const PILL = { left: 330, top: 0, right: 530, bottom: 38 };
const PANEL = { left: 0, top: 0, right: 860, bottom: 628 };
let laidOut = PILL;

function Notch({ expanded }: { expanded: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useOpeningReport(ref, expanded);
  return (
    <div ref={ref} className="notch">
      <span className="layer" />
    </div>
  );
}

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  laidOut = PILL;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ ...laidOut, width: laidOut.right - laidOut.left, height: laidOut.bottom - laidOut.top, x: laidOut.left, y: laidOut.top }) as DOMRect,
  );
});
afterEach(() => vi.restoreAllMocks());

function page() {
  const view = render(<Notch expanded={false} />);
  const notch = view.container.querySelector('.notch')!;
  return {
    notch,
    layer: view.container.querySelector('.layer')!,
    open: async (expanded: boolean) => {
      view.rerender(<Notch expanded={expanded} />);
      laidOut = expanded ? PANEL : PILL;
      await act(flush);
    },
    ends: async (target: Element, propertyName: string) => {
      target.dispatchEvent(Object.assign(new Event('transitionend', { bubbles: true }), { propertyName }));
      await act(flush);
    },
    reports: () => host.callsOf('notch_opening'),
  };
}

test('an opening under a pointer on the pill is told with the pill, and its end once the notch\'s size transition ends', async () => {
  const { notch, layer, open, ends, reports } = page();
  fireEvent.pointerMove(window, { clientX: 430, clientY: 14 });
  await open(true);
  expect(reports()).toEqual([PILL]);
  // Moves over the open panel leave the pill where it was.
  fireEvent.pointerMove(window, { clientX: 430, clientY: 300 });
  await ends(notch, 'opacity');
  await ends(layer, 'height');
  expect(reports()).toEqual([PILL]);
  await ends(notch, 'height');
  await ends(notch, 'width');
  await open(false);
  expect(reports()).toEqual([PILL, {}]);
  // The next opening under the resting pointer starts from the same pill.
  await open(true);
  expect(reports()).toEqual([PILL, {}, PILL]);
});

test('a panel that closes while it opens ends the opening', async () => {
  const { open, reports } = page();
  fireEvent.pointerMove(window, { clientX: 430, clientY: 14 });
  await open(true);
  await open(false);
  expect(reports()).toEqual([PILL, {}]);
});

test('an opening with no pointer seen on the pill (from the tray, by a key) is not told', async () => {
  const { notch, open, ends, reports } = page();
  await open(true);
  await ends(notch, 'height');
  await open(false);
  expect(reports()).toEqual([]);
});
