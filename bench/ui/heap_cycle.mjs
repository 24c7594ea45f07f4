// Opens and closes the panel N times in Chromium (the page as built, the shell's bridge stood in
// by the end-to-end harness) and prints the JavaScript heap and DOM counters after a full
// collection every few cycles: growth here is the page's own, not the web engine's.
//   cd ui && npm run build && node ../bench/ui/heap_cycle.mjs [CYCLES] [EVERY]
import { launch, openPage, serveDist, emit } from '../../ui/e2e/harness.mjs';

const cycles = Number(process.argv[2] ?? 40);
const every = Number(process.argv[3] ?? 10);
const { server, url } = await serveDist();
const browser = await launch();
try {
  const page = await openPage(browser, url, { hover: false });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  const measure = async (label) => {
    for (let i = 0; i < 3; ++i) await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    console.log(`${label.padEnd(10)} heap ${(heap.usedSize / 1048576).toFixed(2)} MB  nodes ${dom.nodes}  ` +
      `listeners ${dom.jsEventListeners}  documents ${dom.documents}`);
  };
  await page.waitForTimeout(1500);
  await measure('start');
  for (let i = 1; i <= cycles; ++i) {
    await emit(page, 'notch-hover', true);
    await page.waitForTimeout(700);
    if (i === 1) {
      const dom = await cdp.send('Memory.getDOMCounters');
      console.log(`open       nodes ${dom.nodes}`);
    }
    await emit(page, 'notch-hover', false);
    await page.waitForTimeout(500);
    if (i % every === 0) await measure(`cycle ${i}`);
  }
} finally {
  await browser.close();
  server.close();
}
