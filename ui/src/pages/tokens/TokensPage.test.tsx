import { act, fireEvent, screen } from '@testing-library/react';
import { beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { warmBridge } from '../../test/FakeHost';
import { openTool, settle } from '../pageTest';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());
beforeAll(() => warmBridge(host));
beforeEach(() => {
  host.reset();
  host.answer('check_update', null);
});

const provider = (p: Record<string, unknown>) => ({
  present: true, plan: null, meters: [], tokensUsed: 0, inputTokens: 0, outputTokens: 0, requests: 0,
  models: [], days: [], metric: 'tokens', ...p,
});

// The token holder lives for the whole test file, as it does for the page's life.
test('before the first answer the four tools read "No data yet"; a report then fills the board and the tabs', async () => {
  let answer!: (r: unknown) => void;
  host.answer('token_usage', () => new Promise((r) => (answer = r)));
  await openTool(host, 'Tokens');
  expect(screen.getAllByText('No data yet')).toHaveLength(4);
  expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['All', 'Cursor', 'Claude', 'Codex', 'Gemini']);

  await act(async () =>
    answer({
      providers: [
        provider({ id: 'claude', name: 'Claude Code', tokensUsed: 50_000, inputTokens: 30_000, outputTokens: 20_000, plan: 'Max', meters: [{ label: 'Session', used: 0, limit: null, remaining: null, usedPercent: 37.4, unit: 'percent' }] }),
        provider({ id: 'gemini', name: 'Gemini CLI', present: false }),
      ],
    }),
  );
  await settle();
  expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['All', 'Claude', 'Gemini']);
  expect(screen.getByRole('img', { name: 'tokens' }).textContent).toContain('50k');
  expect(screen.getByText('Max · 63% left')).toBeTruthy();
  expect(screen.getByText('Not installed')).toBeTruthy();
  expect(screen.getByRole('img', { name: 'Claude Code 37% used' })).toBeTruthy();

  act(() => void fireEvent.click(screen.getByRole('tab', { name: 'Claude' })));
  expect(document.querySelector('[data-cli="claude"]')).not.toBeNull();
  expect(screen.getByRole('img', { name: '37% used, 63% left' })).toBeTruthy();
  expect(screen.getByRole('img', { name: 'Input share' }).textContent).toBe('60%');
  act(() => void fireEvent.click(screen.getByRole('tab', { name: 'Gemini' })));
  expect(screen.getByText('Gemini CLI isn’t on this PC. Use it here and it will show up.')).toBeTruthy();
});
