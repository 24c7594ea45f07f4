// Opens the notch panel on one tool for the page tests.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { vi } from 'vitest';
import { App } from '../components/App';
import { defaultSettings } from '../lib/settings';
import { flush, type FakeHost } from '../test/FakeHost';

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
}

export async function settle(): Promise<void> {
  await act(async () => {
    await vi.dynamicImportSettled();
    await flush(10);
  });
}
