import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../../test/FakeHost';
import DevicesPage from './DevicesPage';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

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

test.each([
  [true, ''],
  [false, "Couldn't open the Bluetooth settings"],
  [null, "Couldn't open the Bluetooth settings"],
])('the settings link answered %j says %j', async (answer, note) => {
  host.answer('bluetooth_devices', { supported: true, radioOn: false, devices: [] });
  host.answer('open_url', answer);
  render(<DevicesPage />);
  await act(flush);
  fireEvent.click(screen.getByRole('button', { name: 'Open Bluetooth settings' }));
  await act(flush);
  expect(host.callsOf('open_url')).toEqual([{ url: 'ms-settings:bluetooth' }]);
  expect(screen.getByRole('status').textContent).toBe(note);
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
