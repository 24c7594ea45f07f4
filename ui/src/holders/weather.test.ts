import { act, renderHook } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, warmBridge } from '../test/FakeHost';
import { conditionOf, REFRESH_MS, RETRY_MS, toWeatherState, useWeather } from './weather';

const host = await vi.hoisted(async () => (await import('../test/FakeHost')).installFakeHost());

const REPORT = {
  available: true, temperature: 21.6, code: 80, location: 'Ghent', humidity: 64.4, wind: 11.5, feelsLike: 20.5,
  precipitation: 0.3,
  hourly: Array.from({ length: 14 }, (_, i) => ({ label: i === 0 ? 'Now' : `${i} PM`, temperature: 20.4 + i, code: i === 1 ? null : 0 })),
  daily: Array.from({ length: 8 }, (_, i) => ({ day: `D${i}`, min: 2.5, max: null, code: 71 })),
  aqi: 30, error: null,
};

describe('weather reading', () => {
  test.each([
    [0, 'Clear', 'clear'], [1, 'Partly Cloudy', 'partly'], [2, 'Partly Cloudy', 'partly'], [3, 'Overcast', 'cloud'],
    [4, 'Fog', 'fog'], [45, 'Fog', 'fog'], [48, 'Fog', 'fog'], [49, 'Drizzle', 'rain'], [57, 'Drizzle', 'rain'],
    [58, 'Rain', 'rain'], [65, 'Rain', 'rain'], [66, 'Freezing Rain', 'rain'], [68, 'Snow', 'snow'], [77, 'Snow', 'snow'],
    [78, 'Showers', 'rain'], [80, 'Showers', 'rain'], [83, 'Snow Showers', 'snow'], [86, 'Snow Showers', 'snow'],
    [87, 'Thunderstorm', 'storm'], [99, 'Thunderstorm', 'storm'], [100, 'Unknown', 'unknown'], [-1, 'Unknown', 'unknown'],
    [null, 'Unknown', 'unknown'], [undefined, 'Unknown', 'unknown'], ['3', 'Unknown', 'unknown'],
  ])('code %s reads %s (%s)', (code, condition, kind) => {
    expect(conditionOf(code)).toEqual({ condition, kind });
  });

  test('a reading is rounded, its rows cut to 12 hours and 7 days, and stamped', () => {
    const s = toWeatherState(REPORT, 1234);
    expect(s).toMatchObject({
      temperature: 22, condition: 'Showers', kind: 'rain', location: 'Ghent', humidity: 64, wind: 12, feelsLike: 21,
      precipitation: 0.3, updatedAt: 1234, available: true, error: null,
    });
    expect(s.hourly).toHaveLength(12);
    expect(s.hourly[0]).toEqual({ label: 'Now', temperature: 20, kind: 'clear' });
    expect(s.hourly[1]!.kind).toBe('unknown');
    expect(s.daily).toHaveLength(7);
    expect(s.daily[0]).toEqual({ day: 'D0', min: 3, max: null, kind: 'snow' });
  });

  test.each([
    ['no answer', null, 'Weather unavailable'],
    ['not available, with the reason', { available: false, error: 'Location unavailable' }, 'Location unavailable'],
    ['available without a temperature', { ...REPORT, temperature: null }, 'Weather unavailable'],
    ['not available, no reason', { available: false, error: null }, 'Weather unavailable'],
  ])('%s is the empty state with its error', (_name, report, error) => {
    const s = toWeatherState(report, 1);
    expect(s).toMatchObject({ available: false, temperature: null, kind: 'unknown', hourly: [], daily: [], error });
  });
});

describe('weather holder schedule', () => {
  beforeAll(() => warmBridge(host));
  beforeEach(() => host.reset());

  test('retries a minute after a failure and refreshes 20 minutes after a reading; stops when torn down', async () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useWeather());
    await act(flush);
    expect(host.callsOf('fetch_weather')).toEqual([{ lat: null, lon: null, city: null }]);
    expect(result.current.error).toBe('Weather unavailable');
    await act(async () => void (await vi.advanceTimersByTimeAsync(RETRY_MS - 1)));
    expect(host.callsOf('fetch_weather')).toHaveLength(1);
    host.answer('fetch_weather', REPORT);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(host.callsOf('fetch_weather')).toHaveLength(2);
    expect(result.current.temperature).toBe(22);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REFRESH_MS - 1)));
    expect(host.callsOf('fetch_weather')).toHaveLength(2);
    host.answer('fetch_weather', { available: false, error: 'Location unavailable' });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(result.current).toMatchObject({ available: false, error: 'Location unavailable', temperature: null });
    // The same failure again keeps the state as it was, so nothing renders again.
    const failed = result.current;
    await act(async () => void (await vi.advanceTimersByTimeAsync(RETRY_MS)));
    expect(host.callsOf('fetch_weather')).toHaveLength(4);
    expect(result.current).toBe(failed);
    unmount();
    await vi.advanceTimersByTimeAsync(RETRY_MS * 3);
    expect(host.callsOf('fetch_weather')).toHaveLength(4);
    vi.useRealTimers();
  });
});
