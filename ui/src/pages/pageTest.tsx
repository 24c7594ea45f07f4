// Opens the notch panel on one tool for the page tests.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { vi } from 'vitest';
import { App } from '../components/App';
import { defaultSettings } from '../lib/settings';
import { flush, type FakeHost } from '../test/FakeHost';

// Each test mounts the whole notch and loads its pages on demand; the test and wait bounds for
// a busy machine are set for every file (vite.config.ts, test/setup.ts).

export async function openPanel(host: FakeHost): Promise<void> {
  render(<App initialSettings={defaultSettings()} />);
  await act(flush);
  act(() => host.emit('notch-hover', true));
  await screen.findByRole('navigation', { name: 'Quorvel tools' });
}

/** Clicks a tray button and waits for its lazily loaded page. */
export async function openTool(host: FakeHost, label: string): Promise<void> {
  await openPanel(host);
  act(() => void fireEvent.click(screen.getByRole('button', { name: label })));
  await settle();
  await waitFor(() => {
    if (!document.querySelector('.tool-pane :is(.panel-content, .panel-empty)')) throw new Error(`${label} not loaded`);
  });
}

export async function settle(): Promise<void> {
  await act(async () => {
    await vi.dynamicImportSettled();
    await flush(10);
  });
}
