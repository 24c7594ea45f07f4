import { act, fireEvent, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { warmBridge } from '../../test/FakeHost';
import { openPanel, settle } from '../pageTest';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

async function openClock() {
  await openPanel(host);
  await settle();
  act(() => void fireEvent.click(screen.getByText('Focus', { selector: '.stat-label' }).closest('button')!));
  await settle();
  await screen.findByText('Focus session', undefined, { timeout: 15_000 });
}

test('presets, start and pause of the focus timer; the pause posts a Focus notice', async () => {
  host.answer('usage_focus_begin', 4).answer('usage_focus_end', [{ appName: 'Code', seconds: 300 }]);
  await openClock();
  expect(screen.getByLabelText('Focus 25:00')).toBeTruthy();
  expect(screen.getByRole('button', { name: '25m' }).getAttribute('aria-pressed')).toBe('true');
  act(() => void fireEvent.click(screen.getByRole('button', { name: '15m' })));
  expect(screen.getByLabelText('Focus 15:00')).toBeTruthy();
  expect(window.localStorage.getItem('quorvel.timer.total')).toBe('900');
  expect((document.querySelector('.timer-fill') as HTMLElement).style.width).toBe('96%');
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Start timer' })));
  await settle();
  expect(host.callsOf('usage_focus_begin')).toHaveLength(1);
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Pause timer' })));
  await settle();
  expect(host.callsOf('usage_focus_end')).toEqual([{ id: 4 }]);
  expect(await screen.findByText('Code 5m')).toBeTruthy();
});

test('the 24-hour switch, the world clocks and the habit row', async () => {
  await openClock();
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Use 24-hour' })));
  expect(screen.getByRole('button', { name: 'Use 12-hour' })).toBeTruthy();
  expect(screen.getAllByText(/^\d\d:\d\d$/).length).toBeGreaterThan(0);
  for (const city of ['London', 'New York', 'Tokyo']) expect(screen.getByText(city)).toBeTruthy();
  expect(screen.getByText(/^UTC-[45] · Today$/)).toBeTruthy();
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Track habits' })));
  const dots = screen.getAllByRole('button', { name: /^[MTWFS]$/ });
  expect(dots).toHaveLength(7);
  act(() => void fireEvent.click(dots[2]!));
  expect(JSON.parse(window.localStorage.getItem('quorvel.habits')!)).toEqual({ on: true, dots: [false, false, true, false, false, false, false] });
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Hide' })));
  expect(JSON.parse(window.localStorage.getItem('quorvel.habits')!).dots[2]).toBe(true);
});
