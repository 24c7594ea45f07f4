import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import ConverterPage from './ConverterPage';
import { resetRatesCache } from './rates';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

const result = () => document.querySelector('.units-result')!.textContent;

beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  resetRatesCache();
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('offline'))));
});

test('starts at 100 Meters = 100,000 Millimeters with four scale rows; swap and bad amounts', () => {
  render(<ConverterPage />);
  expect(result()).toBe('100 Meters = 100,000 Millimeters');
  const rows = Array.from(document.querySelectorAll('.units-scale tr'), (r) => r.textContent);
  expect(rows).toEqual(['100 Meters100,000', '1,000 Meters1,000,000', '10,000 Meters10,000,000', '100,000 Meters100,000,000']);
  fireEvent.click(screen.getByRole('button', { name: 'Swap units' }));
  expect(result()).toBe('100 Millimeters = 0.1 Meters');
  fireEvent.change(screen.getByRole('textbox', { name: 'Amount' }), { target: { value: 'abc' } });
  expect(result()).toBe('Enter an amount');
  expect(document.querySelector('.units-scale')).toBeNull();
});

test('Temperature starts from Kelvin to Celsius and keeps the amount', () => {
  render(<ConverterPage />);
  fireEvent.click(screen.getByRole('button', { name: 'Temperature' }));
  expect(result()).toBe('100 Kelvin = -173.15 Celsius');
});

test('Money loads the host rates and converts USD to INR with the rate line', async () => {
  host.answer('exchange_rates', { ok: true, rates: [{ code: 'INR', perUsd: 83.5 }, { code: 'EUR', perUsd: 0.9 }], date: '2026-12-11' });
  render(<ConverterPage />);
  fireEvent.click(screen.getByRole('button', { name: 'Money' }));
  expect(result()).toBe('Fetching live rates…');
  await act(flush);
  expect(result()).toBe('100 USD · US dollar = 8,350 INR · Indian rupee');
  expect(document.querySelector('.units-rate')!.textContent).toBe('1 USD = 83.5 INR · Dec 11, 2026');
});

test('with the host and the service failing, Money reads "Rates offline" and asks again when chosen again', async () => {
  render(<ConverterPage />);
  fireEvent.click(screen.getByRole('button', { name: 'Money' }));
  await act(flush);
  expect(result()).toBe('Rates offline');
  expect(fetch).toHaveBeenCalledTimes(1);
  fireEvent.click(screen.getByRole('button', { name: 'Money' }));
  await act(flush);
  expect(host.callsOf('exchange_rates')).toHaveLength(2);
});
