import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { defaultSettings, type NotchSettings } from '../lib/settings';
import { useSettingsState } from './useSettings';
import { DRAG_CHECK_MS, usePosition } from './usePosition';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

const LEFT = { dock: 'left', expand: 'right', align: 'left-center', taskbarEdge: 'left', hidden: false };

// The notch element with a piece of title text and a control on it, wired as the stage wires it.
function Notch({ initial }: { initial: NotchSettings }) {
  const { settings, update } = useSettingsState(initial);
  const position = usePosition(settings, update);
  return (
    <div className={position.dragging ? 'notch is-dragging' : 'notch'} data-dock={position.dock} {...position.handlers}>
      <span className="chrome-title">Home</span>
      <button type="button">Close</button>
    </div>
  );
}

const notch = () => document.querySelector<HTMLElement>('.notch')!;
const title = () => document.querySelector<HTMLElement>('.chrome-title')!;
const storedMode = () => JSON.parse(window.localStorage.getItem('quorvel.settings') ?? '{}').positionMode;

async function mount() {
  const view = render(<Notch initial={defaultSettings()} />);
  await act(flush);
  return view;
}

// Presses on the title text and moves far enough to start a dock drag towards the left edge.
async function startDrag() {
  fireEvent.pointerDown(title(), { button: 0, buttons: 1, pointerId: 1, screenX: 960, screenY: 20 });
  fireEvent.pointerMove(title(), { buttons: 1, pointerId: 1, screenX: 900, screenY: 200 });
  await act(flush);
  expect(host.callsOf('dock_drag_start')).toHaveLength(1);
  expect(notch().classList.contains('is-dragging')).toBe(true);
}

beforeAll(() => warmBridge(host));

beforeEach(() => {
  host.reset();
  host.answer('dock_drag_update', LEFT);
  host.answer('dock_drag_end', LEFT);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a dock drag ends and is stored however the button comes up', () => {
  const endings: [string, () => Promise<void>][] = [
    ['released over the notch', async () => void fireEvent.pointerUp(title(), { pointerId: 1 })],
    ['released over the page outside the notch', async () => void fireEvent.pointerUp(document.body, { pointerId: 1 })],
    ['the pointer capture is lost', async () => void fireEvent.lostPointerCapture(notch(), { pointerId: 1 })],
    [
      'the window loses the focus after the host saw the button come up',
      async () => {
        host.answer('dock_drag_update', null);
        fireEvent.blur(window);
      },
    ],
    ['a move comes with the button up', async () => void fireEvent.pointerMove(notch(), { buttons: 0, pointerId: 1, screenX: 5, screenY: 500 })],
    [
      'the host saw the button come up elsewhere',
      async () => {
        host.answer('dock_drag_update', null);
        await act(async () => void (await vi.advanceTimersByTimeAsync(DRAG_CHECK_MS)));
      },
    ],
  ];

  test.each(endings)('%s', async (_, end) => {
    vi.useFakeTimers();
    await mount();
    await startDrag();
    await end();
    await act(flush);
    expect(host.callsOf('dock_drag_end')).toHaveLength(1);
    expect(storedMode()).toBe('left');
    expect(notch().dataset.dock).toBe('left');
    expect(notch().classList.contains('is-dragging')).toBe(false);

    // The press is over: nothing more reaches the host from it.
    const updates = host.callsOf('dock_drag_update').length;
    fireEvent.pointerUp(title(), { pointerId: 1 });
    fireEvent.pointerMove(title(), { buttons: 1, pointerId: 1, screenX: 5, screenY: 900 });
    await act(async () => void (await vi.advanceTimersByTimeAsync(DRAG_CHECK_MS * 4)));
    expect(host.callsOf('dock_drag_end')).toHaveLength(1);
    expect(host.callsOf('dock_drag_update')).toHaveLength(updates);
  });
});

// The keyboard handed back after a closing reaches the page late on a busy machine: a press
// made meanwhile is still the user's, and the window keeps the pointer until the button comes up.
test.each([
  ['between the press and the first move', false],
  ['while the drag is under way', true],
])('a focus change %s does not end the drag', async (_, afterStart) => {
  vi.useFakeTimers();
  await mount();
  fireEvent.pointerDown(title(), { button: 0, buttons: 1, pointerId: 1, screenX: 960, screenY: 20 });
  if (afterStart) fireEvent.pointerMove(title(), { buttons: 1, pointerId: 1, screenX: 900, screenY: 200 });
  fireEvent.blur(window);
  await act(flush);
  fireEvent.pointerMove(title(), { buttons: 1, pointerId: 1, screenX: 20, screenY: 500 });
  await act(flush);
  expect(host.callsOf('dock_drag_start')).toHaveLength(1);
  expect(notch().classList.contains('is-dragging')).toBe(true);
  expect(host.callsOf('dock_drag_end')).toHaveLength(0);

  fireEvent.pointerUp(title(), { pointerId: 1 });
  await act(flush);
  expect(host.callsOf('dock_drag_end')).toHaveLength(1);
  expect(storedMode()).toBe('left');
});

// The host's "no drag" to a question asked before the page's drag began says nothing of that drag:
// on a busy machine the answer to the focus change's question arrives after the first move.
test('an answer to a question asked before the drag began does not end it', async () => {
  await mount();
  fireEvent.pointerDown(title(), { button: 0, buttons: 1, pointerId: 1, screenX: 960, screenY: 20 });
  // As the host answers: no drag until it has heard the page's start.
  host.answer('dock_drag_update', () => (host.callsOf('dock_drag_start').length > 0 ? LEFT : null));
  fireEvent.blur(window);
  fireEvent.pointerMove(title(), { buttons: 1, pointerId: 1, screenX: 900, screenY: 200 });
  await act(flush);
  expect(host.callsOf('dock_drag_start')).toHaveLength(1);
  expect(host.callsOf('dock_drag_end')).toHaveLength(0);
  expect(notch().classList.contains('is-dragging')).toBe(true);

  fireEvent.pointerUp(title(), { pointerId: 1 });
  await act(flush);
  expect(host.callsOf('dock_drag_end')).toHaveLength(1);
  expect(storedMode()).toBe('left');
});

// The host dragged the notch for a press it kept from the page as the panel opened: the page never
// saw that drag, and keeps the dock it ended at as its position (sent back as its preference, so
// the host does not take the notch back).
test('a drag the host made for a press it kept is kept as the position', async () => {
  await mount();
  act(() => host.emit('dock-dragged', 'right'));
  await act(flush);
  expect(notch().dataset.dock).toBe('right');
  expect(storedMode()).toBe('right');
  expect(host.callsOf('set_position_prefs').at(-1)).toMatchObject({ prefs: { mode: 'right' } });
  expect(host.callsOf('dock_drag_end')).toHaveLength(0);

  act(() => host.emit('dock-dragged', 'middle' as never));
  await act(flush);
  expect(storedMode()).toBe('right');
});

test('a press on the notch leaves the engine no selection to drag and no native drag', async () => {
  await mount();
  // A selection left from before, over the title text.
  const range = document.createRange();
  range.selectNodeContents(title());
  window.getSelection()!.addRange(range);

  // A control keeps its own press.
  fireEvent.pointerDown(document.querySelector('button')!, { button: 0, buttons: 1, pointerId: 1 });
  expect(window.getSelection()!.rangeCount).toBe(1);
  expect(fireEvent.dragStart(document.querySelector('button')!)).toBe(true);

  fireEvent.pointerDown(title(), { button: 0, buttons: 1, pointerId: 2, screenX: 960, screenY: 20 });
  expect(window.getSelection()!.rangeCount).toBe(0);
  expect(fireEvent.dragStart(title())).toBe(false);
});
