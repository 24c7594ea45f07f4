import { describe, expect, test } from 'vitest';
import {
  currentPage, digitTarget, go, INITIAL_NAV, pageTitle, step, StepGate, trayIdOf, trayList, TRAY_ORDER, type NavState,
} from './navigation';

const at = (...ids: string[]): NavState => ids.reduce(go, INITIAL_NAV);

describe('go', () => {
  test.each([
    ['calendar', { tab: 'widgets', widget: 'calendar', more: null, settings: null }, 'calendar'],
    ['timer', { tab: 'widgets', widget: 'clock' }, 'clock'],
    ['battery', { tab: 'widgets', widget: 'system' }, 'system'],
    ['files', { tab: 'more', more: 'files', settings: null }, 'files'],
    ['settings', { tab: 'more', more: 'settings', settings: null }, 'settings'],
    ['calendars', { tab: 'more', more: 'settings', settings: 'calendars' }, 'calendars'],
    ['more', { tab: 'more', more: null, settings: null }, 'more'],
    ['media', { tab: 'media', more: null, settings: null }, 'media'],
    ['nonsense', { tab: 'home', more: null, settings: null }, 'home'],
  ])('go(%s)', (id, expected, page) => {
    const s = go(at('files', 'about'), id);
    expect(s).toMatchObject(expected);
    expect(currentPage(s)).toBe(page);
  });

  test('tray ids of pages', () => {
    expect(trayIdOf('about')).toBe('settings');
    expect(trayIdOf('system-more')).toBe('system');
    expect(trayIdOf('more')).toBe('home');
    expect(trayIdOf('weather')).toBe('weather');
  });

  test.each([
    [['home'], 'Home'],
    [['notes'], 'Notes'],
    [['more'], 'More tools'],
    [['files'], 'File Tray'],
    [['system-more'], 'System'],
    [['live'], 'Settings'],
  ])('title of %j is %s', (ids, title) => {
    expect(pageTitle(at(...ids))).toBe(title);
  });
});

describe('tray list', () => {
  test('classic and halo leave out the tools the title bar reaches; deck keeps all', () => {
    const classic = trayList([], [], 'classic');
    expect(classic).toEqual(['home', 'media', 'notifications', 'weather', 'calendar', 'notes', 'system',
      'clipboard', 'files', 'links', 'scratchpad', 'units', 'shortcuts', 'usage', 'tokens']);
    expect(trayList([], [], 'halo')).toEqual(classic);
    expect(trayList([], [], 'deck')).toEqual([...TRAY_ORDER]);
  });

  test('module order first, the rest after in tray order; hidden left out', () => {
    expect(trayList(['tokens', 'media'], ['home', 'notes', 'weather'], 'classic').slice(0, 5))
      .toEqual(['tokens', 'media', 'notifications', 'calendar', 'system']);
  });

  test('with every tool hidden the tray holds Home only', () => {
    expect(trayList([], [...TRAY_ORDER], 'deck')).toEqual(['home']);
  });
});

describe('step', () => {
  const tray = trayList([], [], 'classic');

  test('moves along the tray and wraps', () => {
    expect(currentPage(step(INITIAL_NAV, 1, tray))).toBe('media');
    expect(currentPage(step(INITIAL_NAV, -1, tray))).toBe('tokens');
    // a settings page stands at the settings button; outside the classic tray it starts from 0
    expect(currentPage(step(at('about'), 1, tray))).toBe('media');
  });

  test('on the widgets tab the wheel cycles the widgets and wraps', () => {
    let s = at('weather');
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      s = step(s, 1, tray);
      seen.push(currentPage(s));
    }
    expect(seen).toEqual(['calendar', 'clock', 'notes', 'system', 'weather']);
  });

  test('the gate accepts one step per 280 ms', () => {
    const gate = new StepGate();
    expect([0, 100, 300, 579, 580].map((t) => gate.accept(t))).toEqual([true, false, true, false, true]);
  });

  test.each([
    ['3', 'notifications'],
    ['0', 'links'],
    ['9', null],
    ['x', null],
  ])('digit %s goes to %s (eight entries; ten for 0)', (key, target) => {
    const eight = tray.slice(0, 8);
    const ten = tray.slice(0, 10);
    expect(digitTarget(key, key === '0' ? ten : eight)).toBe(target);
  });
});
