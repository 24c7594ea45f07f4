import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { warmBridge } from '../../test/FakeHost';
import { openTool, settle } from '../pageTest';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const APPS = [
  { pid: 10, name: 'code.exe', title: 'Editor', memoryMb: 610 },
  { pid: 20, name: 'term.exe', title: '', memoryMb: 0 },
];

const rowOf = (text: string) => screen.getByText(text, { selector: 'b' }).closest('.task-row') as HTMLElement;

test('meters, verdict and rates from the reading; ending takes a second click on the same row', async () => {
  host.answer('system_stats', { cpu: 12, cpuTemp: 54.45, ram: 50, battery: null, disk: 90, downBps: 150000, upBps: 62 });
  host.answer('running_apps', APPS);
  let ended = false;
  host.answer('end_app', () => ended);
  await openTool(host, 'System');
  expect(screen.getByText('Quiet · 54°C')).toBeTruthy();
  expect(screen.getByText('Desktop')).toBeTruthy();
  expect(screen.getByText('Something needs attention')).toBeTruthy();
  expect(screen.getByLabelText('Network speed').textContent!.replace(/\s+/g, ' ').trim()).toBe('1.2 Mbps 0 Kbps');
  expect(screen.getByText('2 running')).toBeTruthy();
  expect(within(rowOf('Editor')).getByText('code.exe · 610 MB')).toBeTruthy();
  expect(within(rowOf('term.exe')).getByText('term.exe', { selector: 'span' })).toBeTruthy();

  const endOf = (t: string) => within(rowOf(t)).getByRole('button');
  act(() => void fireEvent.click(endOf('Editor')));
  expect(endOf('Editor').textContent).toBe('End now');
  act(() => void fireEvent.click(endOf('term.exe')));
  expect(endOf('Editor').textContent).toBe('End');
  expect(endOf('term.exe').textContent).toBe('End now');
  expect(host.callsOf('end_app')).toEqual([]);

  // A refused end leaves the row.
  act(() => void fireEvent.click(endOf('term.exe')));
  await settle();
  expect(host.callsOf('end_app')).toEqual([{ pid: 20 }]);
  expect(endOf('term.exe').textContent).toBe('End');

  ended = true;
  // Like the real host, the list no longer holds an application once it has ended (the 2 s poll
  // may land in between on a slow machine).
  host.answer('running_apps', () => (host.callsOf('end_app').length > 1 ? APPS.slice(1) : APPS));
  act(() => void fireEvent.click(endOf('Editor')));
  act(() => void fireEvent.click(endOf('Editor')));
  expect(endOf('Editor').textContent).toBe('Ending');
  await settle();
  expect(screen.queryByText('Editor')).toBeNull();
});

test('a missing app list shows "No apps to show"', async () => {
  await openTool(host, 'System');
  expect(screen.getByText('No apps to show')).toBeTruthy();
  expect(screen.getByText('0 running')).toBeTruthy();
  expect(screen.getByText('All systems operational')).toBeTruthy();
});
