// Every test file runs with a fixed zone and locale (set in the Vitest
// config) and a clean storage.
import { afterEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.localStorage.clear();
});
