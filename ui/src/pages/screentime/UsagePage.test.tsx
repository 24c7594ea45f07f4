import { act, fireEvent, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { reject, warmBridge } from '../../test/FakeHost';
import { openTool, settle } from '../pageTest';
import { EMPTY_REPORT, type UsageReport } from './usageView';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const REPORT: UsageReport = {
  ...EMPTY_REPORT,
  screenSeconds: 5400, deltaPercent: -12.6, appCount: 2, sessionCount: 9, longestSeconds: 1800,
  apps: [
    { id: 'code', name: 'code', processName: 'code', category: 'Development', seconds: 3600, percent: 66.7 },
    { id: 'slack', name: 'Slack', processName: 'slack', category: 'Communication', seconds: 1800, percent: 33.3 },
  ],
  categories: [
    { category: 'Development', seconds: 3600, percent: 66.7 },
    { category: 'Communication', seconds: 1800, percent: 33.3 },
  ],
  hours: Array.from({ length: 24 }, (_, hour) => ({ hour, seconds: hour === 10 ? 3000 : 0 })),
  yesterdayHours: Array.from({ length: 24 }, (_, hour) => ({ hour, seconds: 0 })),
  days: [{ day: '2026-03-07', label: 'Sat', seconds: 5400 }],
};

const DETAIL = {
  id: 'code', name: 'code', category: 'Development', today: 3600, yesterday: 0, week: 7200, averagePerDay: 1028,
  sessions: [{ startedAt: new Date(2026, 2, 6, 23, 50).getTime() / 1000, endedAt: new Date(2026, 2, 7, 0, 10).getTime() / 1000, seconds: 1200 }],
  hours: Array.from({ length: 24 }, (_, hour) => ({ hour, seconds: hour === 23 ? 600 : 0 })),
};

test('the report, its category filter, the range switch and an app detail', async () => {
  host.answer('usage_report', REPORT).answer('usage_app', DETAIL);
  await openTool(host, 'Usage');
  expect(host.callsOf('usage_report')).toEqual([{ range: 'today' }]);
  expect(screen.getByText('↓ 13% vs yesterday')).toBeTruthy();
  expect(screen.getByText("Today's usage")).toBeTruthy();
  expect(screen.getByText('Timeline')).toBeTruthy();
  expect(screen.getByText('C', { selector: '.app-badge' })).toBeTruthy();

  act(() => void fireEvent.click(screen.getByRole('button', { name: /^Communication/ })));
  expect(screen.getByRole('button', { name: 'All apps' })).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'code, Development, 1h' })).toBeNull();

  act(() => void fireEvent.click(screen.getByRole('button', { name: '7 days' })));
  await settle();
  expect(host.callsOf('usage_report').at(-1)).toEqual({ range: 'week' });
  expect(screen.queryByRole('button', { name: 'All apps' })).toBeNull();
  expect(screen.getByText('Trend')).toBeTruthy();
  expect(screen.queryByText('Timeline')).toBeNull();

  act(() => void fireEvent.click(screen.getByRole('button', { name: 'code, Development, 1h' })));
  await settle();
  expect(host.callsOf('usage_app')).toEqual([{ appId: 'code' }]);
  expect(screen.getByRole('heading', { name: 'code' })).toBeTruthy();
  expect(screen.getByText('11:50 → 12:10')).toBeTruthy();
  expect(screen.getByText('11 PM')).toBeTruthy();
  act(() => void fireEvent.change(screen.getByRole('combobox'), { target: { value: 'Design' } }));
  await settle();
  expect(host.callsOf('usage_set_category')).toEqual([{ appId: 'code', category: 'Design' }]);
  expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Design');
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Back' })));
  expect(screen.getByText('Usage', { selector: '.eyebrow' })).toBeTruthy();
});

test('each application row is named by its name, category and time, without its badge letter', async () => {
  const app = (id: string, name: string, category: string, seconds: number) =>
    ({ id, name, processName: id, category, seconds, percent: 10 });
  host.answer('usage_report', {
    ...REPORT,
    apps: [
      app('xterm', 'XTerm', 'Other', 65), app('code', 'code', 'Development', 3600), app('bare', 'Bare', '', 30),
      app('a', 'A', 'Other', 60), app('b', 'B', 'Other', 60), app('c', 'C', 'Other', 60), app('d', 'D', 'Other', 120),
    ],
  });
  await openTool(host, 'Usage');
  const rows = Array.from(document.querySelectorAll('.usage-app'));
  const names = ['XTerm, Other, 1m', 'code, Development, 1h', 'Bare, 30s', 'A, Other, 1m', 'B, Other, 1m', 'C, Other, 1m'];
  expect(names.map((name) => screen.getByRole('button', { name }))).toEqual(rows.slice(0, 6));
  // The seventh row sums the rest and is not a button; its badge is not read either.
  expect(rows[6]!.tagName).toBe('DIV');
  expect(rows[6]!.querySelector('.app-badge')!.getAttribute('aria-hidden')).toBe('true');
});

test.each([
  ['no answer', null],
  ['tracking off', { ...REPORT, prefs: { ...REPORT.prefs, enabled: false } }],
])('%s shows the not-yet-collecting text', async (_name, reply) => {
  host.answer('usage_report', reply);
  await openTool(host, 'Usage');
  expect(screen.getByText(/^No usage data yet\. Quorvel will start collecting/)).toBeTruthy();
});

test('a missing detail answer keeps the main view', async () => {
  host.answer('usage_report', REPORT);
  await openTool(host, 'Usage');
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'Slack, Communication, 30m' })));
  await settle();
  expect(host.callsOf('usage_app')).toEqual([{ appId: 'slack' }]);
  expect(screen.getByText("Today's usage")).toBeTruthy();
});

test('a report the host refuses shows the read error', async () => {
  host.answer('usage_report', reject('Screen time could not be read (the usage database is busy).'));
  await openTool(host, 'Usage');
  expect(screen.getByText("Couldn't read usage data")).toBeTruthy();
});

test('a category the host could not store is not shown', async () => {
  host.answer('usage_report', REPORT).answer('usage_app', DETAIL);
  host.answer('usage_set_category', reject('The category could not be saved (database or disk is full).'));
  await openTool(host, 'Usage');
  act(() => void fireEvent.click(screen.getByRole('button', { name: 'code, Development, 1h' })));
  await settle();
  act(() => void fireEvent.change(screen.getByRole('combobox'), { target: { value: 'Design' } }));
  await settle();
  expect(host.callsOf('usage_set_category')).toEqual([{ appId: 'code', category: 'Design' }]);
  expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Development');
});
