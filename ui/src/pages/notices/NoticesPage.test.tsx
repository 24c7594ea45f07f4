import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

// The panel and the page load lazily; loading them here keeps that cost out of the first test's time.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./NoticesPage')]));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});
afterEach(() => vi.useRealTimers());

async function mount() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
}

const badge = () => document.querySelector('.dock-badge')?.textContent ?? null;

describe('notifications page', () => {
  test('empty list reads "All caught up"', async () => {
    await mount();
    act(() => host.emit('notch-hover', true));
    fireEvent.click(await screen.findByRole('button', { name: 'Notifications' }));
    expect(await screen.findByText('All caught up')).toBeTruthy();
  });

  test('polled notices are listed, read on opening the tab, dismissed and cleared through the host', async () => {
    const now = Date.now();
    // Ages are read against the clock, which must not move on however slowly the panel loads.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    host.answer('system_notices', [
      { id: 'win-2', app: 'Mail', body: 'New message', at: now - 60_000 },
      { id: 'win-1', app: 'Chat', body: 'Hello there', at: now - 90 * 60_000 },
    ]);
    await mount();
    expect(host.callsOf('system_notices')).toHaveLength(1);
    act(() => host.emit('notch-hover', true));
    await screen.findByRole('button', { name: 'Notifications' });
    expect(badge()).toBe('2');
    fireEvent.click(screen.getByRole('button', { name: 'Notifications' }));
    const cards = await screen.findAllByRole('article');
    expect(cards.map((c) => c.textContent)).toEqual(['MailNew message1m ago', 'ChatHello there2h ago']);
    expect(screen.getByText('2 notifications')).toBeTruthy();
    expect(badge()).toBeNull();

    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]!);
    await act(flush);
    expect(host.callsOf('dismiss_system_notices')).toEqual([{ ids: ['win-2'] }]);
    expect(screen.getByText('1 notification')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    await act(flush);
    expect(host.callsOf('clear_system_notices')).toEqual([{}]);
    expect(screen.getByText('All caught up')).toBeTruthy();
  });
});
