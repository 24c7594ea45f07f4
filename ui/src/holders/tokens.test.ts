import { afterEach, expect, test, vi } from 'vitest';
import { createTokenHolder, NO_PROVIDERS, TOKEN_POLL_MS } from './tokens';

afterEach(() => vi.useRealTimers());

test('loads join the one in flight, a missing answer is a report without providers, and the poll repeats', async () => {
  vi.useFakeTimers();
  const answers: unknown[] = [null, { providers: [{ id: 'claude' }] }];
  const fetch = vi.fn(() => Promise.resolve(answers.shift() ?? null));
  const holder = createTokenHolder(fetch);
  const seen = vi.fn();
  holder.subscribe(seen);
  await holder.load();
  expect(fetch).toHaveBeenCalledTimes(1);
  expect(seen).toHaveBeenLastCalledWith(NO_PROVIDERS);
  // A later subscriber gets the latest report at once and starts no second poll.
  const late = vi.fn();
  holder.subscribe(late);
  expect(late).toHaveBeenCalledWith(NO_PROVIDERS);
  await vi.advanceTimersByTimeAsync(TOKEN_POLL_MS);
  expect(fetch).toHaveBeenCalledTimes(2);
  expect(holder.latest()).toEqual({ providers: [{ id: 'claude' }] });
});

test('an answer equal to the latest report reaches no listener', async () => {
  const report = () => ({ providers: [{ id: 'claude', tokensUsed: 5 }] });
  const answers: unknown[] = [report(), report(), { providers: [{ id: 'claude', tokensUsed: 6 }] }];
  const holder = createTokenHolder(() => Promise.resolve(answers.shift() ?? null));
  const seen = vi.fn();
  vi.useFakeTimers();
  holder.subscribe(seen);
  await holder.load();
  await holder.load();
  expect(seen).toHaveBeenCalledTimes(1);
  await holder.load();
  expect(seen).toHaveBeenCalledTimes(2);
  expect(seen).toHaveBeenLastCalledWith({ providers: [{ id: 'claude', tokensUsed: 6 }] });
});
