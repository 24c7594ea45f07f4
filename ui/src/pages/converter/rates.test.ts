import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import { fetchRatesDirect, getRates, RATES_FRESH_MS, RATES_URL, resetRatesCache } from './rates';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

const GOOD = { ok: true, rates: [{ code: 'EUR', perUsd: 0.9 }], date: '2026-12-11' };
const reply = (status: number, body: unknown) =>
  vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  resetRatesCache();
});

test.each([
  [200, { date: '2026-12-11', rates: { EUR: 0.9, GBP: 'x', INR: 0, JPY: 150 } }, { ok: true, rates: [{ code: 'EUR', perUsd: 0.9 }, { code: 'JPY', perUsd: 150 }], date: '2026-12-11' }],
  [200, { rates: { EUR: 0.9 } }, { ok: true, rates: [{ code: 'EUR', perUsd: 0.9 }], date: '' }],
  [200, { rates: { EUR: -1 } }, { ok: false, rates: [], date: '' }],
  [200, 'not json', { ok: false, rates: [], date: '' }],
  [503, { rates: { EUR: 0.9 } }, { ok: false, rates: [], date: '' }],
])('the service answering %i %j gives %j', async (status, body, expected) => {
  const fetcher = reply(status, body);
  expect(await fetchRatesDirect(fetcher)).toEqual(expected);
  expect(fetcher).toHaveBeenCalledWith(RATES_URL);
});

test('a network failure gives the failure value', async () => {
  expect(await fetchRatesDirect(vi.fn(async () => Promise.reject(new TypeError('offline'))))).toEqual({ ok: false, rates: [], date: '' });
});

test('the host table is used first and reused for six hours, one request for concurrent callers', async () => {
  host.answer('exchange_rates', GOOD);
  const fetcher = reply(500, {});
  const [a, b] = await Promise.all([getRates(0, fetcher), getRates(0, fetcher)]);
  expect(a).toEqual(GOOD);
  expect(b).toEqual(GOOD);
  expect(host.callsOf('exchange_rates')).toHaveLength(1);
  await getRates(RATES_FRESH_MS - 1, fetcher);
  expect(host.callsOf('exchange_rates')).toHaveLength(1);
  expect(fetcher).not.toHaveBeenCalled();
});

test('a failing host falls back to the service; both failing keep an older good table', async () => {
  host.answer('exchange_rates', { ok: false, rates: [], date: '' });
  expect(await getRates(0, reply(200, { rates: { EUR: 0.8 }, date: 'd' }))).toEqual({ ok: true, rates: [{ code: 'EUR', perUsd: 0.8 }], date: 'd' });
  await flush();
  const stale = await getRates(RATES_FRESH_MS + 1, reply(500, {}));
  expect(stale.rates).toEqual([{ code: 'EUR', perUsd: 0.8 }]);
  resetRatesCache();
  expect(await getRates(0, reply(500, {}))).toEqual({ ok: false, rates: [], date: '' });
});
