import { expect, test } from 'vitest';
import { nearestEdge, pastThreshold, startsDockDrag } from './drag';

test.each([
  [7, 0, false],
  [8, 0, true],
  [5, 6, false],
  [6, 6, true],
  [-8, 0, true],
])('a move of (%i, %i) passes the threshold: %s', (dx, dy, passes) => {
  expect(pastThreshold(dx, dy)).toBe(passes);
});

const win = { left: 100, top: 0, width: 860, height: 680 };

test.each([
  [530, 10, 'top'],
  [530, 670, 'taskbar'],
  [110, 340, 'left'],
  [950, 340, 'right'],
  // equal distances to top and left: top wins; bottom beats the sides
  [150, 50, 'top'],
  [150, 630, 'taskbar'],
  [910, 630, 'taskbar'],
])('pointer at (%i, %i) snaps to %s', (x, y, edge) => {
  expect(nearestEdge(x, y, win)).toBe(edge);
});

test('presses on controls and marked elements do not start a drag', () => {
  document.body.innerHTML = `
    <div id="face"><span id="text">9:41</span>
      <button id="btn"><svg id="icon"></svg></button>
      <div data-no-drag><span id="marked"></span></div>
      <div draggable="true" id="file"></div>
    </div>`;
  const el = (id: string) => document.getElementById(id);
  expect(startsDockDrag(el('text'))).toBe(true);
  expect(startsDockDrag(el('icon'))).toBe(false);
  expect(startsDockDrag(el('marked'))).toBe(false);
  expect(startsDockDrag(el('file'))).toBe(false);
});
