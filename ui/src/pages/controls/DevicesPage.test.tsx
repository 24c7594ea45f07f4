import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { PanelContext, type PanelState } from '../../components/PanelContext';
import { flush, warmBridge } from '../../test/FakeHost';
import DevicesPage, { BLUETOOTH_POLL_MS } from './DevicesPage';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const inPanel = (open: boolean) => <PanelContext.Provider value={{ open } as PanelState}><DevicesPage /></PanelContext.Provider>;
const OFF = { supported: true, radioOn: false, devices: [] };
const KEYBOARD = { supported: true, radioOn: true, devices: [{ name: 'Keyboard', connected: true }] };

test.each([
  [null, 'Looking for devices…', false],
  [{ supported: false, radioOn: false, devices: [] }, "Device lookup isn't available", true],
  [{ supported: true, radioOn: false, devices: [] }, 'Bluetooth is off', true],
  [{ supported: true, radioOn: true, devices: [] }, 'No paired devices', true],
])('reply %j shows "%s"', async (reply, text, settingsButton) => {
  host.answer('bluetooth_devices', reply);
  render(<DevicesPage />);
  await act(flush);
  expect(screen.getByText(text)).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'Open Bluetooth settings' }) != null).toBe(settingsButton);
  expect(host.callsOf('bluetooth_devices')).toHaveLength(1);
});

test('devices list with their state; the settings button opens the Bluetooth settings', async () => {
  host.answer('bluetooth_devices', {
    supported: true,
    radioOn: true,
    devices: [{ name: 'Buds', connected: true }, { name: 'Keyboard', connected: false }],
  });
  render(<DevicesPage />);
  await act(flush);
  const rows = Array.from(document.querySelectorAll('.bt-row'), (r) => r.textContent);
  expect(rows).toEqual(['BudsConnected', 'KeyboardPaired']);
  fireEvent.click(screen.getByRole('button', { name: 'Open Bluetooth settings' }));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: 'ms-settings:bluetooth' }]);
});

test('the open page asks again: a radio that comes back shows at the next read, a failed read keeps the last', async () => {
  vi.useFakeTimers();
  let reply: unknown = OFF;
  host.answer('bluetooth_devices', () => reply);
  const view = render(inPanel(true));
  await act(flush);
  expect(screen.getByText('Bluetooth is off')).toBeTruthy();
  reply = null;
  await advance(BLUETOOTH_POLL_MS);
  expect(screen.getByText('Bluetooth is off')).toBeTruthy();
  reply = KEYBOARD;
  await advance(BLUETOOTH_POLL_MS);
  expect(screen.getByText('Keyboard')).toBeTruthy();
  expect(host.callsOf('bluetooth_devices')).toHaveLength(3);
  view.unmount();
  await advance(3 * BLUETOOTH_POLL_MS);
  expect(host.callsOf('bluetooth_devices')).toHaveLength(3);
});

test('a closed panel asks nothing; opening it asks at once', async () => {
  vi.useFakeTimers();
  host.answer('bluetooth_devices', KEYBOARD);
  const view = render(inPanel(true));
  await act(flush);
  view.rerender(inPanel(false));
  await advance(3 * BLUETOOTH_POLL_MS);
  expect(host.callsOf('bluetooth_devices')).toHaveLength(1);
  view.rerender(inPanel(true));
  await act(flush);
  expect(host.callsOf('bluetooth_devices')).toHaveLength(2);
  expect(screen.getByText('Keyboard')).toBeTruthy();
});
