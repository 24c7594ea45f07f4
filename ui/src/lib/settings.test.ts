import { describe, expect, test } from 'vitest';
import { applyRootAttributes, defaultSettings, loadSettings, mergeSettings, SETTINGS_KEY } from './settings';

describe('merge of a stored record', () => {
  test.each([
    ['glassOpacity', 0.93, 0.9],
    ['glassOpacity', 0.42, 0.4],
    ['glassOpacity', 0.6, 0.6],
    ['glassOpacity', 0.74, 0.75],
    ['glassOpacity', '0.6', 0.5],
    ['glassOpacity', null, 0.5],
    ['look', 'halo', 'halo'],
    ['look', 'deck', 'deck'],
    ['look', 'neon', 'classic'],
    ['lockPosition', 'true', false],
    ['lockPosition', true, true],
    ['transparent', 1, false],
    ['transparent', true, true],
    ['colorful', 'yes', false],
    ['palette', 'vivid', 'minimal'],
    ['moduleOrder', [], []],
    ['moduleOrder', ['tokens'], ['tokens']],
    ['favorites', [], ['home', 'media', 'weather', 'clock', 'tokens', 'system']],
    ['moduleHidden', 'tokens', []],
    ['positionMode', 'upside-down', 'upside-down'],
  ])('%s %j loads as %j', (key, stored, loaded) => {
    expect(mergeSettings({ [key]: stored })[key as keyof ReturnType<typeof defaultSettings>]).toEqual(loaded);
  });

  test('0.6 stays exactly 0.6, not 0.6000000000000001', () => {
    expect(mergeSettings({ glassOpacity: 0.6 }).glassOpacity).toBe(0.6);
    expect(mergeSettings({ glassOpacity: 0.7 }).glassOpacity).toBe(0.7);
  });

  test('a partial live record keeps the other defaults; unknown keys are kept', () => {
    const s = mergeSettings({ live: { usage: true }, extra: 42 });
    expect(s.live).toEqual({ ...defaultSettings().live, usage: true });
    expect((s as unknown as Record<string, unknown>).extra).toBe(42);
  });
});

describe('load', () => {
  test('first start stores the defaults at once', () => {
    expect(loadSettings()).toEqual(defaultSettings());
    expect(JSON.parse(window.localStorage.getItem(SETTINGS_KEY)!)).toEqual(defaultSettings());
  });

  test('an unreadable record gives the defaults without storing them', () => {
    window.localStorage.setItem(SETTINGS_KEY, '{nope');
    expect(loadSettings()).toEqual(defaultSettings());
    expect(window.localStorage.getItem(SETTINGS_KEY)).toBe('{nope');
  });
});

test('root attributes follow the record', () => {
  const root = document.createElement('html');
  root.setAttribute('data-theme', 'light');
  applyRootAttributes({ ...defaultSettings(), look: 'halo', colorful: true, transparent: true, glassOpacity: 0.6 }, root);
  expect(root.dataset).toMatchObject({
    size: 'large', layout: 'wide', nav: 'icons', anim: 'smooth', bg: 'solid', corners: 'round',
    palette: 'minimal', colorful: 'off', look: 'halo',
  });
  expect(root.style.getPropertyValue('--glass-alpha')).toBe('0.6');
  expect(root.hasAttribute('data-theme')).toBe(false);
  applyRootAttributes({ ...defaultSettings(), colorful: true }, root);
  expect(root.dataset.colorful).toBe('on');
  expect(root.style.getPropertyValue('--glass-alpha')).toBe('1');
});
