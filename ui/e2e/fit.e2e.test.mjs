// The layout reading of fit.mjs on small fixtures: each shows one fault it must name, or a layout
// meant that way that it must leave alone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fitFaults } from './fit.mjs';
import { launch } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const card = 'background: #222; padding: 4px;';
// [what the fixture shows, its markup inside the panel's layer, the fault named (a part of its sentence) or null]
const CASES = [
  ['a label cut without an ellipsis', '<div style="width: 40px; overflow: hidden; white-space: nowrap">Notifications</div>', 'without an ellipsis'],
  ['a label ellipsized to nothing', '<div style="width: 4px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis">Home</div>', 'ellipsized to 4 px'],
  ['a label ellipsized with letters to read', '<div style="width: 60px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis">Notifications</div>', null],
  ['a label that wraps', '<div style="width: 50px">Screen time</div>', 'wraps onto 2 lines'],
  ['a label that wraps between its parts', '<div style="width: 70px"><b>100%</b> <span>vs yesterday</span></div>', 'wraps onto 2 lines'],
  ['a paragraph, meant to wrap', '<p style="width: 60px">Usage Analytics runs locally on your PC.</p>', null],
  ['text running out of its card', `<div style="${card} width: 40px; white-space: nowrap">CursorClaude</div>`, 'runs outside div'],
  ['a ring wider than its tile', `<div style="${card} width: 35px"><div class="ring" style="width: 56px; height: 56px"></div></div>`, 'div.ring runs outside'],
  ['a knob placed over its track', `<div style="${card} position: relative; height: 4px"><span class="knob" style="position: absolute; top: -3px; width: 10px; height: 10px"></span></div>`, null],
  ['three lines where two are kept', '<div style="width: 80px; -webkit-line-clamp: 2; overflow: hidden">one two three four five six seven eight nine ten</div>', 'which keeps to 2'],
  ['two lines clamped as meant', '<div class="clip-text" style="width: 80px; display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2; overflow: hidden">one two three four five six seven eight nine ten</div>', null],
  ['a column that scrolls sideways', '<div style="width: 60px; overflow: auto"><div style="width: 200px; white-space: nowrap">Tuesday, 10 March</div></div>', 'runs sideways'],
  ['a strip of hours, meant to scroll sideways', '<div style="display: flex; width: 60px; overflow-x: auto">' + '<span style="flex: none; padding: 4px">10:00</span>'.repeat(6) + '</div>', null],
  ['a list box with its choice under the chevron', '<select style="width: 70px; padding: 0 30px 0 6px"><option>Millimeters</option></select>', 'under its chevron'],
];

test('the layout reading names each fault and leaves what is meant alone', async () => {
  const page = await browser.newPage({ viewport: { width: 400, height: 300 } });
  try {
    for (const [what, markup, fault] of CASES) {
      await page.setContent(`<body style="margin: 0; font: 13px sans-serif"><div class="layer-expanded" style="padding: 10px">${markup}</div></body>`);
      const faults = await page.evaluate(fitFaults, { overlayBars: false });
      if (fault == null) assert.deepEqual(faults, [], `${what}: named as a fault`);
      else assert.ok(faults.some((f) => f.includes(fault)), `${what}: not named (${JSON.stringify(faults)})`);
    }
  } finally {
    await page.close();
  }
});

test('content under a scroll bar drawn over it is named; where the engine draws no bar, it is not', async () => {
  const page = await browser.newPage({ viewport: { width: 400, height: 300 } });
  const rows = `<div class="list" style="height: 60px; overflow-y: auto">${`<div class="row" style="${card} margin: 2px 0">Row</div>`.repeat(8)}</div>`;
  try {
    await page.setContent(`<body style="margin: 0"><div class="layer-expanded" style="width: 200px">${rows}</div></body>`);
    // Headless Chromium draws no bars, as an engine with bars over the content leaves them no room.
    const over = await page.evaluate(fitFaults, { overlayBars: true });
    assert.ok(over.some((f) => f.includes('div.row "Row" runs under the scroll bar of div.list')), JSON.stringify(over));
    assert.deepEqual(await page.evaluate(fitFaults, { overlayBars: false }), []);
  } finally {
    await page.close();
  }
});
