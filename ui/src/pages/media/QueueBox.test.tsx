import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import { PLAY_SETTLE_MS, QueueBox } from './QueueBox';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('media_queue', [
    { uri: 'u1', name: 'Song', artist: 'A', artworkUrl: null, current: true },
    { uri: 'u2', name: 'Other', artist: 'B', artworkUrl: null, current: false },
  ]);
  host.answer('media_play_track', true);
});
afterEach(() => vi.useRealTimers());

const other = () => screen.getByText('Other').closest('button')!;

test('a played item stays pending until the settle wait has passed, then the queue reloads', async () => {
  vi.useFakeTimers();
  render(<QueueBox title="Song" artworkUrl={null} />);
  await act(flush);
  fireEvent.click(other());
  await act(flush);
  expect(other()).toHaveProperty('disabled', true);
  await act(async () => void (await vi.advanceTimersByTimeAsync(PLAY_SETTLE_MS - 1)));
  expect(host.callsOf('media_queue')).toHaveLength(1);
  await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
  expect(host.callsOf('media_queue')).toHaveLength(2);
  expect(other()).toHaveProperty('disabled', false);
});

test('closing the box during the settle wait, or before the play is answered, leaves no timer behind', async () => {
  vi.useFakeTimers();
  const first = render(<QueueBox title="Song" artworkUrl={null} />);
  await act(flush);
  fireEvent.click(other());
  await act(flush);
  first.unmount();
  expect(vi.getTimerCount()).toBe(0);

  let answer: (v: boolean) => void = () => {};
  host.answer('media_play_track', () => new Promise<boolean>((resolve) => (answer = resolve)));
  const second = render(<QueueBox title="Song" artworkUrl={null} />);
  await act(flush);
  fireEvent.click(other());
  second.unmount();
  answer(true);
  await flush();
  expect(vi.getTimerCount()).toBe(0);
});
