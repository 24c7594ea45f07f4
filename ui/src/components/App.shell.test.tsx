import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { defaultSettings, type NotchSettings } from '../lib/settings';
import { PAGES } from './expanded/pages';
import { useSettingsState } from '../hooks/useSettings';
import { App } from './App';
import { LAYER_SETTLE_MS } from './Stage';
import { DEFAULT_STATS } from '../holders/types';
import { usePanel, usePanelNow, usePanelSystem, type PanelState } from './PanelContext';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

const notch = () => document.querySelector('.notch')!;
const stage = () => document.querySelector('.stage')!;
const isOpen = () => notch().classList.contains('is-expanded');

async function mount(settings: Partial<NotchSettings> = {}) {
  const view = render(<App initialSettings={{ ...defaultSettings(), ...settings }} />);
  await act(flush);
  return view;
}

beforeAll(() => warmBridge(host));

beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

describe('root wiring inside the shell', () => {
  test('sends the position preferences and takes the dock from the reply and from events', async () => {
    host.answer('set_position_prefs', { dock: 'taskbar', expand: 'up', align: 'center', taskbarEdge: 'right', hidden: false });
    await mount({ lockPosition: true });
    expect(host.callsOf('set_position_prefs')).toEqual([
      { prefs: { mode: 'smart', moveAutomatically: false, hideInFullscreen: false, snapWhenDragged: false } },
    ]);
    expect(stage().className).toBe('stage dock-taskbar');
    expect(stage().getAttribute('data-bar')).toBe('right');
    expect(stage().getAttribute('data-expand')).toBe('left');
    expect(notch().classList.contains('is-side')).toBe(true);
    act(() => host.emit('dock-changed', { dock: 'top', expand: 'down', align: 'center', taskbarEdge: null, hidden: false }));
    expect(stage().className).toBe('stage dock-top');
    expect(stage().getAttribute('data-bar')).toBe('right');
  });

  test('a null reply inside the shell keeps the dock', async () => {
    await mount({ positionMode: 'left' });
    expect(stage().className).toBe('stage dock-left');
    expect(host.callsOf('set_position_prefs')).toHaveLength(1);
  });

  test('reports the hit rect on mount and again when the panel opens', async () => {
    await mount();
    const before = host.callsOf('set_hit_rect').length;
    expect(before).toBeGreaterThan(0);
    act(() => host.emit('notch-hover', true));
    await act(flush);
    expect(isOpen()).toBe(true);
    expect(host.callsOf('set_hit_rect').length).toBeGreaterThan(before);
    expect(host.callsOf('set_hit_rect')[0]).toMatchObject({ width: 28, height: 14 });
  });

  test('the tray settings request pins the panel open on Settings', async () => {
    await mount();
    act(() => host.emit('open-settings', true));
    expect(isOpen()).toBe(true);
    expect(await screen.findByText('Settings', { selector: '.chrome-title span' })).toBeTruthy();
  });

  test('dropped files open the shelf softly until the pointer has come and gone', async () => {
    vi.useFakeTimers();
    await mount();
    act(() => host.emit('files-hover', true));
    act(() => host.emit('files-dropped', ['/a', '/b', '/c']));
    expect(isOpen()).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(isOpen()).toBe(true);
    expect(document.querySelector('[data-page="files"]')).toBeTruthy();
    act(() => host.emit('notch-hover', true));
    act(() => host.emit('notch-hover', false));
    act(() => void vi.advanceTimersByTime(110));
    expect(isOpen()).toBe(false);
    vi.useRealTimers();
  });

  test('picked files go on the shelf and open it; a cancelled dialog changes nothing', async () => {
    let panel: PanelState | null = null;
    PAGES.home = function CapturePanel() {
      panel = usePanel();
      return null;
    };
    await mount();
    host.answer('pick_files', null);
    await act(() => panel!.pickFiles());
    expect(isOpen()).toBe(false);
    host.answer('pick_files', ['/tmp/a.png']);
    await act(() => panel!.pickFiles());
    expect(isOpen()).toBe(true);
    expect(document.querySelector('[data-page="files"]')).not.toBeNull();
    delete PAGES.home;
  });

  test('closed, the panel sleeps: polls and the clock render nothing under it, and the faded layer is skipped', async () => {
    vi.useFakeTimers();
    let renders = 0;
    let panel: PanelState | null = null;
    let shownCpu = -1;
    PAGES.home = function CountingPanel() {
      renders += 1;
      panel = usePanel();
      shownCpu = usePanelSystem().stats.cpu;
      return null;
    };
    let cpu = 0;
    host.answer('system_stats', () => ({ ...DEFAULT_STATS, cpu: (cpu += 1) }));
    await mount();
    const layer = (name: string) => document.querySelector(`.layer-${name}`)!;
    await act(async () => void (await vi.advanceTimersByTimeAsync(LAYER_SETTLE_MS)));
    expect(layer('expanded').classList.contains('is-asleep')).toBe(true);
    expect(layer('collapsed').classList.contains('is-asleep')).toBe(false);
    const before = renders;
    await act(async () => void (await vi.advanceTimersByTimeAsync(10_000)));
    expect(renders).toBe(before);

    act(() => host.emit('notch-hover', true));
    expect(layer('expanded').classList.contains('is-asleep')).toBe(false);
    expect(renders).toBeGreaterThan(before);
    expect(shownCpu).toBe(cpu);
    await act(async () => void (await vi.advanceTimersByTimeAsync(LAYER_SETTLE_MS)));
    expect(layer('collapsed').classList.contains('is-asleep')).toBe(true);
    act(() => host.emit('notch-hover', false));
    act(() => void vi.advanceTimersByTime(110));
    expect(isOpen()).toBe(false);
    expect(layer('collapsed').classList.contains('is-asleep')).toBe(false);
    expect(panel!.open).toBe(false);
    delete PAGES.home;
    vi.useRealTimers();
  });

  test('open, the clock and the readings render only what shows them', async () => {
    vi.useFakeTimers();
    const renders = { panel: 0, clock: 0 };
    PAGES.home = function SplitPanel() {
      renders.panel += 1;
      usePanel();
      return <Clock />;
    };
    function Clock() {
      renders.clock += 1;
      return <span>{usePanelNow()}</span>;
    }
    let cpu = 0;
    host.answer('system_stats', () => ({ ...DEFAULT_STATS, cpu: (cpu += 1) }));
    await mount();
    act(() => host.emit('notch-hover', true));
    for (let i = 0; i < 5 && renders.clock === 0; i++) {
      await act(async () => void (await vi.dynamicImportSettled()));
      await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    }
    expect(renders.clock).toBeGreaterThan(0);
    // The periodic reads keep the page's shared rhythm, so the first one may fall in the second
    // the clock already shows; from then on each read shows the next second.
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    const before = { ...renders };
    for (let i = 0; i < 5; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(renders.panel).toBe(before.panel);
    expect(renders.clock).toBeGreaterThanOrEqual(before.clock + 5);
    delete PAGES.home;
    vi.useRealTimers();
  });

  test('an empty drop only clears the dropping flag', async () => {
    await mount();
    act(() => host.emit('files-dropped', []));
    expect(isOpen()).toBe(false);
  });

  test('a download the shell could not save shows as a notice with its reason', async () => {
    await mount();
    act(() => host.emit('download-failed', { url: 'blob:quorvel://app/1', name: 'quorvel-usage.csv', message: "Couldn't save quorvel-usage.csv: the disk is full." }));
    expect(document.querySelector('.layer-collapsed')?.textContent).toContain(
      "Quorvel · Couldn't save quorvel-usage.csv: the disk is full.",
    );
    act(() => host.emit('notch-hover', true));
    await act(flush);
    expect(document.querySelector('.panel-toast')?.textContent).toContain("Couldn't save quorvel-usage.csv: the disk is full.");
  });

  test('a full-screen application hides the notch until it reports false', async () => {
    await mount();
    act(() => host.emit('fullscreen-active', true));
    expect(notch().classList.contains('is-hidden')).toBe(true);
    act(() => host.emit('fullscreen-active', false));
    expect(notch().classList.contains('is-hidden')).toBe(false);
  });

  test('the indicator is switched on with the live setting and shows for 1.6 s', async () => {
    vi.useFakeTimers();
    await mount({ live: { ...defaultSettings().live, osd: true } });
    expect(host.callsOf('set_osd')).toEqual([{ enabled: true }]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
    act(() => host.emit('osd', { kind: 'volume', value: 40, muted: false }));
    expect(screen.getByRole('status', { name: 'Volume 40%', hidden: true })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1600));
    expect(document.querySelector('.is-osd')).toBeNull();
    vi.useRealTimers();
  });

  test('an update offer shows until hidden; a newer one shows again', async () => {
    host.answer('check_update', { current: '0.1.0', available: true, version: '1.2.0', notes: '', url: 'https://x/setup.exe', channel: 'website' });
    await mount();
    act(() => host.emit('notch-hover', true));
    expect(await screen.findByText('Version 1.2.0 is ready')).toBeTruthy();
    expect(document.querySelector('.slot')?.textContent).toContain('Update 1.2.0');
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(screen.queryByText('Version 1.2.0 is ready')).toBeNull();
    act(() => void window.dispatchEvent(new Event('online')));
    await act(flush);
    expect(screen.queryByText('Version 1.2.0 is ready')).toBeNull();
    host.answer('check_update', { current: '0.1.0', available: true, version: '1.3.0', notes: 'Faster', url: 'https://x', channel: 'website' });
    act(() => void window.dispatchEvent(new Event('online')));
    await act(flush);
    expect(screen.getByText('Version 1.3.0 is ready')).toBeTruthy();
  });

  test('Download opens through the host, else in the page', async () => {
    host.answer('check_update', { current: '0.1.0', available: true, version: '2.0.0', notes: '', url: 'HTTPS://x/setup.exe', channel: 'website' });
    host.answer('open_url', false);
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    await mount();
    act(() => host.emit('notch-hover', true));
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    await act(flush);
    expect(host.callsOf('open_url')).toEqual([{ url: 'HTTPS://x/setup.exe' }]);
    expect(opened).toHaveBeenCalledWith('HTTPS://x/setup.exe', '_blank', 'noopener,noreferrer');
  });

  test.each([
    ['under the pointer', false],
    ['pinned with Ctrl+Space', true],
  ])('a web address opened from the Links tool closes the panel open %s, until the pointer has left', async (_, pin) => {
    host.answer('open_url', (a: Record<string, unknown>) => a.url === 'https://example.org');
    await mount();
    act(() => host.emit('notch-hover', true));
    if (pin) fireEvent.keyDown(window, { key: ' ', code: 'Space', ctrlKey: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Links' }));
    const search = await screen.findByRole('textbox', { name: 'Search the web' });
    const go = async (text: string) => {
      fireEvent.change(search, { target: { value: text } });
      fireEvent.keyDown(search, { key: 'Enter' });
      await act(flush);
    };
    await go('nowhere.example');
    expect(isOpen()).toBe(true);
    await go('example.org');
    expect(host.callsOf('open_url')).toEqual([{ url: 'https://nowhere.example' }, { url: 'https://example.org' }]);
    expect(isOpen()).toBe(false);
    act(() => host.emit('notch-hover', false));
    act(() => host.emit('notch-hover', true));
    expect(isOpen()).toBe(true);
  });

  test('a download address that is not a web address is never opened', async () => {
    host.answer('check_update', { current: '0.1.0', available: true, version: '2.0.0', notes: '', url: 'javascript:alert(1)', channel: 'website' });
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    await mount();
    act(() => host.emit('notch-hover', true));
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    await act(flush);
    expect(host.callsOf('open_url')).toEqual([]);
    expect(opened).not.toHaveBeenCalled();
  });

  test('a page that throws is replaced by the error line until another page is chosen', async () => {
    PAGES.notes = () => {
      throw new Error('broken');
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // React rethrows render errors to the window in development; the boundary still catches them.
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener('error', quiet);
    await mount();
    act(() => host.emit('notch-hover', true));
    fireEvent.click(await screen.findByRole('button', { name: 'Notes' }));
    expect(screen.getByText('This tool hit a problem. Pick another from the tray.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Media' }));
    expect(screen.queryByText('This tool hit a problem. Pick another from the tray.')).toBeNull();
    delete PAGES.notes;
    window.removeEventListener('error', quiet);
  });

  test('Launch at startup calls set_autostart once per change; other changes only store', async () => {
    const { result } = renderHook(() => useSettingsState(defaultSettings()));
    act(() => result.current.update({ launchAtStartup: true }));
    act(() => result.current.update({ theme: 'light' }));
    act(() => result.current.update({ launchAtStartup: false }));
    await act(flush);
    expect(host.callsOf('set_autostart')).toEqual([{ enabled: true }, { enabled: false }]);
    expect(JSON.parse(window.localStorage.getItem('quorvel.settings')!)).toMatchObject({ theme: 'light', launchAtStartup: false });
  });

  test.each([
    ['classic', { battery: null }, 'group', 'Download 1088M, upload 12K'],
    ['deck', { battery: null }, 'button', 'CPU 23%, RAM 61%, down 1088M'],
    ['deck', { battery: 84.4, cpu: Number.NaN }, 'button', 'CPU --, RAM 61%, battery 84%'],
  ] as const)('%s: the rates are named in words, not as figures glued together (%j)', async (look, stats, role, name) => {
    host.answer('system_stats', { ...DEFAULT_STATS, cpu: 23.2, ram: 61, downBps: 136_000_000, upBps: 1500, ...stats });
    await mount({ look });
    act(() => host.emit('notch-hover', true));
    expect(await screen.findByRole(role, { name }, { timeout: 4000 })).toBeTruthy();
  });

  test('the title bar pin flips lockPosition and the host hears the locked preferences', async () => {
    await mount();
    fireEvent.click(screen.getAllByRole('button', { name: 'Lock position', hidden: true })[0]!);
    await act(flush);
    expect(host.callsOf('set_position_prefs').at(-1)).toEqual({
      prefs: { mode: 'smart', moveAutomatically: false, hideInFullscreen: false, snapWhenDragged: false },
    });
    expect(JSON.parse(window.localStorage.getItem('quorvel.settings')!).lockPosition).toBe(true);
  });
});
