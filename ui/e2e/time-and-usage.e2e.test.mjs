// The home, clock, notes, scratchpad, system, usage and tokens pages render
// in the open panel of the built page, driven by the fake shell bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserForFile, calls, emit } from './harness.mjs';

const newPage = browserForFile();

async function openTool(answers, label) {
  // The deck look lists every tool in its start view.
  const page = await newPage({ answers, settings: { look: 'deck' } });
  await emit(page, 'notch-hover', true);
  await page.locator('.deck-tool', { hasText: label }).first().click();
  return page;
}

const STATS = { cpu: 23, cpuTemp: 48, ram: 61, battery: 84, disk: 40, downBps: 150000, upBps: 1500 };

describe('time, notes, system and usage pages in the panel', () => {
  test('home shows its six cards and the greeting', async () => {
    const page = await newPage({ answers: { system_stats: STATS } });
    await emit(page, 'notch-hover', true);
    await page.locator('.home-proto .home-grid').waitFor();
    assert.equal(await page.locator('.home-grid .stat-card').count(), 6);
    await page.locator('.stat-card[data-tone="info"] .stat-value', { hasText: '23%' }).waitFor();
    await page.close();
  });

  test('clock starts the focus timer as a usage focus session', async () => {
    const page = await openTool({ usage_focus_begin: 3 }, 'Clock');
    await page.locator('.time-trio').waitFor();
    await page.getByRole('button', { name: 'Start timer' }).click();
    await page.getByRole('button', { name: 'Pause timer' }).waitFor();
    assert.equal((await calls(page, 'usage_focus_begin')).length, 1);
    await page.close();
  });

  test('notes and the scratchpad keep what is typed', async () => {
    const page = await openTool({}, 'Notes');
    await page.getByRole('textbox', { name: 'Notes' }).fill('buy milk');
    await page.keyboard.press('Enter');
    await page.locator('.note-row', { hasText: 'buy milk' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel.notes')), '["buy milk"]');
    await page.close();
    const pad = await openTool({}, 'Scratchpad');
    await pad.getByRole('textbox', { name: 'Scratchpad' }).fill('one two');
    await pad.locator('.scratch-foot', { hasText: '2w · 7c' }).waitFor();
    await pad.close();
  });

  test('system lists running apps and its meters', async () => {
    const page = await openTool({ system_stats: STATS, running_apps: [{ pid: 7, name: 'code', title: 'Editor', memoryMb: 300 }] }, 'System');
    await page.locator('.task-row', { hasText: 'Editor' }).waitFor();
    await page.locator('.system-widget .stat-card', { hasText: 'Quiet · 48°C' }).waitFor();
    await page.close();
  });

  test('usage shows the report of today', async () => {
    const report = {
      prefs: { enabled: true, paused: false, idleMinutes: 15, retentionDays: 90 },
      screenSeconds: 3600, yesterdaySeconds: 0, deltaPercent: 100, appCount: 1, sessionCount: 2, longestSeconds: 1800,
      apps: [{ id: 'code', name: 'Code', processName: 'code', category: 'Development', seconds: 3600, percent: 100 }],
      categories: [{ category: 'Development', seconds: 3600, percent: 100 }],
      days: [], hours: [], yesterdayHours: [],
    };
    const page = await openTool({ usage_report: report }, 'Usage');
    await page.locator('.usage-app', { hasText: 'Code' }).waitFor();
    assert.deepEqual((await calls(page, 'usage_report'))[0], { range: 'today' });
    await page.close();
  });

  test('tokens shows the overview of the report', async () => {
    const page = await openTool({
      token_usage: { providers: [{ id: 'codex', name: 'Codex', present: true, plan: null, meters: [], tokensUsed: 1234, inputTokens: 0, outputTokens: 0, requests: 0, models: [], days: [], metric: 'tokens' }] },
    }, 'Tokens');
    await page.locator('.tokens-board .tok-tile', { hasText: 'Codex' }).waitFor();
    await page.locator('.tok-share', { hasText: '1.2k' }).waitFor();
    await page.close();
  });
});
