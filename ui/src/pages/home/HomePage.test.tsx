import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { warmBridge } from '../../test/FakeHost';
import { openPanel, settle } from '../pageTest';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const card = (label: string) => screen.getByText(label, { selector: '.stat-label' }).closest('.stat-card') as HTMLElement;

test('the home cards read the holders; the focus card opens the clock without starting the timer', async () => {
  host.answer('system_stats', { cpu: 91.2, cpuTemp: null, ram: 40.4, battery: null, disk: 20, downBps: 0, upBps: 0 });
  await openPanel(host);
  await settle();
  await screen.findByText('Weather', { selector: '.stat-label' }, { timeout: 15_000 });
  expect(card('Weather').textContent).toContain('--');
  expect(card('Weather').textContent).toContain('Unavailable');
  expect(card('System').getAttribute('data-tone')).toBe('warn');
  expect(card('System').querySelector('.stat-value')!.textContent).toBe('91%');
  expect(card('System').textContent).toContain('CPU · 40% memory');
  expect(card('Focus').querySelector('.stat-value')!.textContent).toBe('25:00');
  expect(card('Up next').textContent).toContain('No more events today');
  act(() => void fireEvent.click(card('Focus')));
  await settle();
  expect(await screen.findByText('Focus session', undefined, { timeout: 15_000 })).toBeTruthy();
  expect(host.callsOf('usage_focus_begin')).toEqual([]);
  expect(screen.getByRole('button', { name: 'Start timer' })).toBeTruthy();
});

test('the system card follows each reading while the rest of the page keeps its minute', async () => {
  host.answer('system_stats', { cpu: 91.2, cpuTemp: null, ram: 40.4, battery: null, disk: 20, downBps: 0, upBps: 0 });
  await openPanel(host);
  await settle();
  await screen.findByText('System', { selector: '.stat-label' }, { timeout: 15_000 });
  expect(card('System').querySelector('.stat-value')!.textContent).toBe('91%');
  const head = document.querySelector('.home-head')!;
  const date = head.textContent;
  host.answer('system_stats', { cpu: 12.4, cpuTemp: null, ram: 40.4, battery: null, disk: 20, downBps: 0, upBps: 0 });
  await waitFor(() => expect(card('System').querySelector('.stat-value')!.textContent).toBe('12%'), { timeout: 15_000 });
  expect(card('System').getAttribute('data-tone')).not.toBe('warn');
  expect(document.querySelector('.home-head')).toBe(head);
  expect(head.textContent).toBe(date);
});
