// Opens the notch panel on one tool for the page tests.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { vi } from 'vitest';
import { App } from '../components/App';
import { defaultSettings } from '../lib/settings';
import { flush, type FakeHost } from '../test/FakeHost';

// Each test mounts the whole notch and loads its pages on demand, which takes
// well over the default allowance on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
const LOAD_WAIT = { timeout: 15_000 };

export async function openPanel(host: FakeHost): Promise<void> {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  await screen.findByRole('navigation', { name: 'Quorvel tools' }, LOAD_WAIT);
}

/** Clicks a tray button and waits for its lazily loaded page. */
export async function openTool(host: FakeHost, label: string): Promise<void> {
  await openPanel(host);
  act(() => void fireEvent.click(screen.getByRole('button', { name: label })));
  await settle();
  await waitFor(() => {
    if (!document.querySelector('.tool-pane :is(.panel-content, .panel-empty)')) throw new Error(`${label} not loaded`);
  }, LOAD_WAIT);
}

export async function settle(): Promise<void> {
  await act(async () => {
    await vi.dynamicImportSettled();
    await flush(10);
  });
}
