import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';

// Inside the shell: the host answers each download by the address the page made for it.
const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());
const { saveDownload } = await import('./saveDownload');

let made = 0;
let clicks: { url: string; name: string }[] = [];
let revoked: string[] = [];

beforeAll(() => warmBridge(host));
beforeEach(() => {
  made = 0;
  clicks = [];
  revoked = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:quorvel://app/${++made}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ url: this.href, name: this.download });
  });
});
afterEach(() => vi.useRealTimers());

function track(promise: Promise<unknown>): { outcome: unknown } {
  const box: { outcome: unknown } = { outcome: undefined };
  void promise.then((o) => (box.outcome = o));
  return box;
}

test('a save that fails before it has a name does not take the answer of the next save of that name', async () => {
  vi.useFakeTimers();
  const first = track(saveDownload(new Blob(['a']), 'beach-qv.png'));
  const second = track(saveDownload(new Blob(['b']), 'beach-qv.png'));
  await flush();
  // One link at a time: a second download link would cancel the first before WebKit starts it.
  expect(clicks).toEqual([{ url: 'blob:quorvel://app/1', name: 'beach-qv.png' }]);

  // However long the host takes, the object URL stays readable until its answer.
  await vi.advanceTimersByTimeAsync(10_000);
  expect(revoked).toEqual([]);

  // Answers about other downloads, or in the old name-only form, settle nothing.
  host.emit('download-saved', { url: 'blob:quorvel://app/other', name: 'beach-qv.png', savedName: 'beach-qv.png' });
  host.emit('download-saved', { name: 'beach-qv.png', savedName: 'beach-qv.png' } as never);
  await flush();
  expect([first.outcome, second.outcome, clicks.length]).toEqual([undefined, undefined, 1]);

  // WebKit failed the first before asking where to save it, so its answer has no name.
  const early = "Couldn't save the download: the download failed.";
  host.emit('download-failed', { url: 'blob:quorvel://app/1', name: '', message: early });
  await flush();
  expect(first.outcome).toEqual({ saved: false, message: early });
  expect(revoked).toEqual(['blob:quorvel://app/1']);
  expect(clicks.map((c) => c.url)).toEqual(['blob:quorvel://app/1', 'blob:quorvel://app/2']);
  expect(second.outcome).toBeUndefined();

  // A repeated answer for the first is not the second's.
  host.emit('download-failed', { url: 'blob:quorvel://app/1', name: '', message: early });
  await flush();
  expect(second.outcome).toBeUndefined();

  host.emit('download-saved', { url: 'blob:quorvel://app/2', name: 'beach-qv.png', savedName: 'beach-qv (1).png' });
  await flush();
  expect(second.outcome).toEqual({ saved: true, name: 'beach-qv (1).png' });
  expect(revoked).toEqual(['blob:quorvel://app/1', 'blob:quorvel://app/2']);
});

test('saves of different names are each answered by their own download, in turn', async () => {
  const csv = track(saveDownload(new Blob(['x']), 'quorvel-usage.csv'));
  const json = track(saveDownload(new Blob(['{}']), 'quorvel-usage.json'));
  const image = track(saveDownload(new Blob(['p']), 'beach-qv.webp'));
  await flush();
  for (const [i, name, answer] of [
    [1, 'quorvel-usage.csv', { savedName: 'quorvel-usage.csv' }],
    [2, 'quorvel-usage.json', { message: "Couldn't save quorvel-usage.json: the disk is full." }],
    [3, 'beach-qv.webp', { savedName: 'beach-qv.webp' }],
  ] as const) {
    expect(clicks.at(-1)).toEqual({ url: `blob:quorvel://app/${i}`, name });
    const url = `blob:quorvel://app/${i}`;
    if ('savedName' in answer) host.emit('download-saved', { url, name, ...answer });
    else host.emit('download-failed', { url, name, ...answer });
    await flush();
  }
  expect([csv.outcome, json.outcome, image.outcome]).toEqual([
    { saved: true, name: 'quorvel-usage.csv' },
    { saved: false, message: "Couldn't save quorvel-usage.json: the disk is full." },
    { saved: true, name: 'beach-qv.webp' },
  ]);
  expect(clicks).toHaveLength(3);
});
