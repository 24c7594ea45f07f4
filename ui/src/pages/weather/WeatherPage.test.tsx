import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../../components/App';
import { defaultSettings } from '../../lib/settings';
import { flush, warmBridge } from '../../test/FakeHost';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

async function openWeather() {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  fireEvent.click(await screen.findByRole('button', { name: 'Weather' }));
}

const CLEAR = {
  available: true, temperature: 18.4, code: 0, location: null, humidity: null, wind: 9, feelsLike: null, precipitation: null,
  hourly: [{ label: 'Now', temperature: null, code: 3 }],
  daily: [{ day: 'Sun', min: 9, max: null, code: 61 }],
  error: null,
};

// The panel and the page load lazily; loading them here keeps that cost out of the first test's time.
beforeAll(() => Promise.all([warmBridge(host), import('../../components/expanded/ExpandedPanel'), import('./WeatherPage')]));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

describe('weather page', () => {
  test('without an answer it shows the unavailable line', async () => {
    await openWeather();
    expect(await screen.findByText('Weather unavailable', { selector: '.tool-pane .panel-empty' })).toBeTruthy();
    expect(host.callsOf('fetch_weather')).toEqual([{ lat: null, lon: null, city: null }]);
  });

  test('the host\'s reason shows when there is no reading', async () => {
    host.answer('fetch_weather', { available: false, error: 'Location unavailable' });
    await openWeather();
    expect(await screen.findByText('Location unavailable')).toBeTruthy();
  });

  test.each([
    ['19:00', 'moon', 'is-cloud'],
    ['18:59', 'sun', 'is-sun'],
  ])('a clear reading at %s shows the %s in %s', async (time, shape, tone) => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] });
    vi.setSystemTime(new Date(`2026-03-07T${time}:00`));
    host.answer('fetch_weather', CLEAR);
    await openWeather();
    const card = await screen.findByText('18°');
    const now = card.closest('.wx-now')!;
    expect(now.querySelector('.wx-location')!.textContent).toBe('Local');
    const icon = now.querySelector('.stat-card .weather-icon')!;
    expect(icon.className).toBe(`weather-icon ${tone}`);
    expect(icon.querySelector(`[data-shape="${shape}"]`)).not.toBeNull();
    expect(now.textContent).toContain('--° / 9°');
    expect(now.textContent).toContain('--%');
    expect(now.textContent).toContain('9 km/h');
    expect(now.textContent).toContain('0 mm');
    expect(now.textContent).toContain('Updated just now');
    expect(now.querySelector('.stat-delta')).toBeNull();
    expect(document.querySelector('.wx-hour')!.textContent).toBe('Now--°');
    const week = document.querySelector('.wx-day')!;
    expect(week.querySelector('[data-shape="rain"]')).not.toBeNull();
    expect(week.textContent).toBe('Sun9°°');
    vi.useRealTimers();
  });
});
