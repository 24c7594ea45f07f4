// One check per page of the media, notices, weather, calendar and settings
// tools: it renders in the open panel against the fake bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, calls, emit } from './harness.mjs';

const newPage = browserForFile();

async function openTool(page, name) {
  await emit(page, 'notch-hover', true);
  await page.locator('.notch.is-expanded').waitFor();
  await page.getByRole('button', { name, exact: true }).first().click();
}

describe('tool pages in the panel', () => {
  test('weather shows the reading from the host', async () => {
    const page = await newPage({
      answers: {
        fetch_weather: {
          available: true, temperature: 12.3, code: 61, location: 'Oslo', humidity: 80, wind: 14, feelsLike: 10,
          precipitation: 1.2, hourly: [{ label: 'Now', temperature: 12, code: 61 }],
          daily: [{ day: 'Sun', min: 8, max: 13, code: 3 }], error: null,
        },
      },
    });
    await openTool(page, 'Weather');
    await page.locator('.wx-now').getByText('Oslo').waitFor();
    assert.equal(await page.locator('.wx-now .stat-value').textContent(), '12°');
    assert.equal(await page.locator('.wx-day').count(), 1);
    await page.close();
  });

  test('notifications list the host notices and dismiss through it', async () => {
    const page = await newPage({
      answers: { system_notices: [{ id: 'win-7', app: 'Mail', body: 'Lunch?', at: Date.now() }] },
    });
    await openTool(page, 'Notifications');
    await page.locator('.notice-card').getByText('Lunch?').waitFor();
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await page.getByText('All caught up').waitFor();
    assert.deepEqual(await calls(page, 'dismiss_system_notices'), [{ ids: ['win-7'] }]);
    await page.close();
  });

  test('media shows the playing track and sends the toggle', async () => {
    const page = await newPage({
      answers: {
        now_playing: {
          isPlaying: true, title: 'Blue Song', artist: 'Band', album: null, artworkUrl: null, position: 20, duration: 180,
          source: 'spotify', volume: null, canNext: true, canPrevious: true, capturedAt: Date.now(),
        },
      },
    });
    await openTool(page, 'Media');
    await page.getByRole('heading', { name: 'Blue Song' }).waitFor();
    await page.getByRole('button', { name: 'Pause' }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'media_control'));
    assert.deepEqual(await calls(page, 'media_control'), [{ action: 'toggle', value: null }]);
    await page.close();
  });

  test('calendar shows today\'s entry in the agenda', async () => {
    const d = new Date();
    const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const page = await newPage({
      answers: {
        calendar_list: [{
          id: '1', title: 'Planning', day, minutes: 1439, start: null, end: null, allDay: false, color: 'orange',
          location: null, joinUrl: null, joinLabel: null, sourceName: null, readOnly: false,
        }],
      },
    });
    await openTool(page, 'Calendar');
    await page.locator('.agenda-row').getByText('Planning').waitFor();
    assert.equal(await page.locator('.cal-cell').count(), 42);
    await page.close();
  });

  test('settings opens from the tray request and shows a page', async () => {
    const page = await newPage({ answers: { calendar_sources: [] } });
    await emit(page, 'open-settings', true);
    await page.locator('.settings-index').waitFor();
    await page.getByRole('button', { name: /^Calendars/ }).click();
    await page.getByRole('button', { name: /Add a calendar/ }).waitFor();
    assert.deepEqual(await calls(page, 'calendar_sources'), [{}]);
    await page.close();
  });
});
