import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings, type NotchSettings } from '../../lib/settings';
import { flush, reject, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

// The panel and the page load lazily; loading them here keeps that cost out of the first test's time.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./SettingsIndex'), import('./ListPages'), import('./PrivacyPage'), import('./CalendarsPage'), import('./ModulesPage'), import('./MessagePage')]));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const settle = () => act(async () => {
  await vi.dynamicImportSettled();
  await flush(10);
});

/** Opens the settings index, then the named page when one is given. */
async function openSettings(title?: string, settings: Partial<NotchSettings> = {}) {
  render(<App initialSettings={{ ...defaultSettings(), ...settings }} />);
  await act(flush);
  act(() => host.emit('open-settings', true));
  await screen.findByText('Feature request or support');
  if (title) {
    fireEvent.click(screen.getByText(title).closest('button')!);
    await settle();
  }
}

const stored = (): NotchSettings => JSON.parse(window.localStorage.getItem('quorvel.settings')!);
const sw = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;

describe('settings index', () => {
  test('lists the eleven pages, goes to one and back, and opens feedback in the page when the host cannot', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openSettings();
    const rows = document.querySelectorAll('.settings-index > button');
    expect([...rows].map((r) => r.querySelector('.settings-index-text > span')!.textContent)).toEqual([
      'Appearance', 'Behavior', 'Navigation', 'Display', 'Calendars', 'Startup', 'Live activities', 'Message', 'Modules',
      'Privacy', 'About', 'Feedback',
    ]);
    // On Linux the program starts with the desktop session, not with Windows.
    expect(screen.getByText('Startup').closest('button')!.textContent).toContain('Launch with the desktop session');
    fireEvent.click(screen.getByText('Feedback').closest('button')!);
    await act(flush);
    expect(host.callsOf('open_url')).toHaveLength(1);
    expect(open).toHaveBeenCalledWith(host.callsOf('open_url')[0]!.url, '_blank', 'noopener,noreferrer');
    // The page the browser shows is not covered: the panel has given way, pinned as it was.
    await waitFor(() => expect(document.querySelector('.notch')!.classList.contains('is-expanded')).toBe(false));
    act(() => host.emit('open-settings', true));
    fireEvent.click(screen.getByText('Display').closest('button')!);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Left' }));
    expect(stored().positionMode).toBe('left');
    fireEvent.click(screen.getByRole('button', { name: 'Display' }));
    expect(await screen.findByText('Feature request or support')).toBeTruthy();
  });
});

describe('list pages', () => {
  test('while locked, the move and snap switches show off and disabled', async () => {
    await openSettings('Behavior', { lockPosition: true });
    expect(sw('Lock position').getAttribute('aria-checked')).toBe('true');
    for (const name of ['Move automatically', 'Snap when dragged']) {
      expect(sw(name).getAttribute('aria-checked')).toBe('false');
      expect(sw(name).disabled).toBe(true);
    }
    fireEvent.click(sw('Lock position'));
    expect(sw('Move automatically').getAttribute('aria-checked')).toBe('true');
  });

  test('appearance shows the colour switch in classic only and the opacity while transparent', async () => {
    await openSettings('Appearance');
    expect(screen.queryByRole('group', { name: 'Notch opacity' })).toBeNull();
    fireEvent.click(sw('Transparent'));
    fireEvent.click(within(screen.getByRole('group', { name: 'Notch opacity' })).getByRole('button', { name: '75%' }));
    expect(stored()).toMatchObject({ transparent: true, glassOpacity: 0.75 });
    expect(sw('Color')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Halo' }));
    expect(stored().look).toBe('halo');
    expect(screen.queryByRole('switch', { name: 'Color' })).toBeNull();
  });

  test('the test banner toasts in the panel; the live switches store the whole record', async () => {
    await openSettings('Live activities');
    fireEvent.click(sw('Usage'));
    expect(stored().live).toMatchObject({ usage: true, timer: true, osd: false });
    fireEvent.click(screen.getByRole('button', { name: 'Send a test banner to the notch' }));
    expect(screen.getByRole('status').textContent).toBe('Quorvel Test banner');
  });

  test('the message composer flashes the trimmed text with its motion and colour', async () => {
    await openSettings('Message');
    // Each group is named by the caption shown above it.
    for (const [caption, first] of [['Animation', 'bounce'], ['Color', '#f5f5f7']]) {
      const group = screen.getByRole('group', { name: caption });
      expect(document.getElementById(group.getAttribute('aria-labelledby')!)!.textContent).toBe(caption);
      expect(group.querySelector('button')!.getAttribute('aria-label') ?? group.querySelector('button')!.textContent).toBe(first);
    }
    const flash = screen.getByRole('button', { name: 'Flash it' }) as HTMLButtonElement;
    expect(flash.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Short status for the notch'), { target: { value: '  Back at 3  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'wave' }));
    expect(document.querySelector('.settings-preview')!.textContent).toBe('Back at 3');
    fireEvent.click(flash);
    expect(screen.getByRole('status').textContent).toBe('Status Back at 3');
  });

  test('hiding Tokens in modules removes it from the tray and from favourites', async () => {
    await openSettings('Modules');
    expect(screen.getAllByRole('button', { name: 'Tokens' }).length).toBeGreaterThan(0);
    fireEvent.click(sw('Hide Tokens'));
    expect(stored().moduleHidden).toEqual(['tokens']);
    expect(stored().favorites).not.toContain('tokens');
    expect(stored().moduleOrder[0]).toBe('home');
    expect(screen.queryByRole('button', { name: 'Tokens' })).toBeNull();
    expect(sw('Show Tokens').getAttribute('aria-checked')).toBe('false');
  });

  test.each([
    ['no reply', null, null],
    ['the store channel and no newer version', { current: '0.1.0', available: false, version: '0.1.0', notes: '', url: '', channel: 'microsoft-store' }, 'This install updates through the Microsoft Store.'],
    ['a newer version', { current: '0.1.0', available: true, version: '0.2.0', notes: 'Faster', url: 'https://quorvel.app/x', channel: 'microsoft-store' }, 'Faster'],
  ])('about with %s', async (_n, info, line) => {
    host.answer('check_update', info);
    await openSettings('About');
    const page = document.querySelector('[data-settings-page="about"]')!;
    expect(page.textContent).toContain('0.1.0');
    if (line) expect(page.textContent).toContain(line);
    else expect(page.querySelectorAll('.settings-row')).toHaveLength(1);
  });
});

describe('privacy page', () => {
  test('loads the host prefs, sends every change with all four values, clears after confirming and exports', async () => {
    host.answer('usage_report', { prefs: { enabled: true, paused: false, idleMinutes: 5, retentionDays: 30 } });
    await openSettings('Privacy');
    await act(flush);
    expect(host.callsOf('usage_report')).toEqual([{ range: 'today' }]);
    expect(screen.getByRole('button', { name: '5 minutes' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(sw('Pause tracking'));
    fireEvent.click(screen.getByRole('button', { name: 'Forever' }));
    await act(flush);
    expect(host.callsOf('usage_configure')).toEqual([
      { enabled: true, paused: true, idleMinutes: 5, retentionDays: 30 },
      { enabled: true, paused: true, idleMinutes: 5, retentionDays: 0 },
    ]);

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(await screen.findByText('History cleared')).toBeTruthy();
    expect(host.callsOf('usage_clear')).toHaveLength(1);

    const created = vi.fn(() => 'blob:x');
    URL.createObjectURL = created;
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    host.answer('usage_export', '');
    fireEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await act(flush);
    expect(click).not.toHaveBeenCalled();
    host.answer('usage_export', '[]');
    fireEvent.click(screen.getByRole('button', { name: 'JSON' }));
    await act(flush);
    expect(host.callsOf('usage_export')).toEqual([{ kind: 'csv' }, { kind: 'json' }]);
    expect(click).toHaveBeenCalledTimes(1);
    expect((click.mock.instances[0] as unknown as HTMLAnchorElement).download).toBe('quorvel-usage.json');
  });

  test('a change or a clearing the host could not store is not shown as done', async () => {
    host.answer('usage_report', { prefs: { enabled: false, paused: false, idleMinutes: 15, retentionDays: 90 } });
    host.answer('usage_configure', reject('The usage settings could not be saved (database or disk is full).'));
    host.answer('usage_clear', reject('The usage history could not be cleared (database or disk is full).'));
    await openSettings('Privacy');
    await act(flush);
    fireEvent.click(sw('Enable usage analytics'));
    await act(flush);
    expect(host.callsOf('usage_configure')).toEqual([{ enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 }]);
    expect(sw('Enable usage analytics').getAttribute('aria-checked')).toBe('false');

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    await act(flush);
    expect(host.callsOf('usage_clear')).toHaveLength(1);
    expect(screen.queryByText('History cleared')).toBeNull();
  });

  test('an export the host refuses says why in a notice and offers no file', async () => {
    const sentence = 'Screen time could not be read (database disk image is malformed).';
    host.answer('usage_report', { prefs: { enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 } });
    host.answer('usage_export', reject(sentence));
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    await openSettings('Privacy');
    await act(flush);
    fireEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await act(flush);
    expect(host.callsOf('usage_export')).toEqual([{ kind: 'csv' }]);
    expect(click).not.toHaveBeenCalled();
    expect(screen.getAllByText(sentence).length).toBeGreaterThan(0);
    click.mockRestore();
  });

  test('changes are ignored until the prefs are loaded', async () => {
    await openSettings('Privacy');
    await act(flush);
    expect(sw('Enable usage analytics').getAttribute('aria-checked')).toBe('true');
    fireEvent.click(sw('Pause tracking'));
    await act(flush);
    expect(host.callsOf('usage_configure')).toEqual([]);
  });
});

const SOURCE = { id: 's1', name: 'Work', host: 'cal.example.com', color: 'purple', enabled: true, lastSync: null, error: null, count: 4 };

describe('calendars page', () => {
  test('lists subscriptions, toggles and removes them with a reload and the page event', async () => {
    host.answer('calendar_sources', [SOURCE]);
    const heard = vi.fn();
    window.addEventListener('quorvel:calendar-changed', heard);
    await openSettings('Calendars');
    expect(await screen.findByText('cal.example.com · Not synced yet · 4 events')).toBeTruthy();
    fireEvent.click(sw('Show Work'));
    await act(flush);
    expect(host.callsOf('calendar_toggle_source')).toEqual([{ id: 's1', enabled: false }]);
    expect(host.callsOf('calendar_sources')).toHaveLength(2);
    expect(heard).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Remove Work' }));
    fireEvent.click(screen.getByRole('button', { name: 'Keep' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Work' }));
    host.answer('calendar_sources', []);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await act(flush);
    expect(host.callsOf('calendar_remove_source')).toEqual([{ id: 's1' }]);
    expect(screen.queryByText('Work')).toBeNull();
    expect(screen.queryByRole('button', { name: /Sync now/ })).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener('quorvel:calendar-changed', heard);
  });

  test('sync now shows each subscription\'s error from the host', async () => {
    host.answer('calendar_sources', [SOURCE]);
    await openSettings('Calendars');
    host.answer('calendar_refresh', [{ ...SOURCE, error: "Couldn't reach that calendar." }]);
    fireEvent.click(await screen.findByRole('button', { name: /Sync now/ }));
    expect(await screen.findByText("Couldn't reach that calendar.")).toBeTruthy();
  });

  test('adding shows the host\'s sentence on failure and closes the form on success', async () => {
    await openSettings('Calendars');
    fireEvent.click(screen.getByRole('button', { name: /Add a calendar/ }));
    const link = screen.getByPlaceholderText('https://… or webcal://… calendar link');
    expect(document.activeElement).toBe(link);
    const add = screen.getByRole('button', { name: 'Add calendar' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.change(link, { target: { value: 'webcal://cal.example.com/a.ics' } });
    fireEvent.click(within(screen.getByRole('group', { name: 'Colour' })).getByRole('button', { name: 'orange' }));
    host.answer('calendar_add_source', reject('That calendar is already added.'));
    fireEvent.click(add);
    expect(await screen.findByText('That calendar is already added.')).toBeTruthy();
    expect(host.callsOf('calendar_add_source')).toEqual([{ name: '', url: 'webcal://cal.example.com/a.ics', color: 'orange' }]);

    host.answer('calendar_add_source', SOURCE);
    host.answer('calendar_sources', [SOURCE]);
    fireEvent.click(add);
    expect(await screen.findByText('Work')).toBeTruthy();
    expect(screen.queryByPlaceholderText('https://… or webcal://… calendar link')).toBeNull();
  });

  test('"Where to find the link" is a heading over three disclosures that open one at a time', async () => {
    await openSettings('Calendars');
    const section = screen.getByRole('region', { name: 'Where to find the link' });
    expect(within(section).getByRole('heading', { name: 'Where to find the link' })).toBeTruthy();
    const items = ['Google Calendar', 'Outlook / Microsoft 365', 'iCloud'].map((name) => within(section).getByRole('button', { name }));
    const shown = () => items.map((b) => b.getAttribute('aria-expanded') === 'true' && !document.getElementById(b.getAttribute('aria-controls')!)!.hidden);
    expect(shown()).toEqual([false, false, false]);
    fireEvent.click(items[1]!);
    expect(shown()).toEqual([false, true, false]);
    expect(document.getElementById(items[1]!.getAttribute('aria-controls')!)!.textContent).toMatch(/^In Outlook on the web open Settings → Calendar/);
    fireEvent.click(items[2]!);
    expect(shown()).toEqual([false, false, true]);
    fireEvent.click(items[2]!);
    expect(shown()).toEqual([false, false, false]);
  });
});
