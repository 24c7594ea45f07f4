// Every test file runs with a fixed zone and locale (set in the Vitest
// config) and a clean storage.
import { afterEach, vi } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// findBy… and waitFor wait for something that will happen (a lazy page, a reply); on a loaded
// machine that can take far longer than the library's default second. A wait that succeeds
// returns as soon as it does, so a generous bound costs nothing.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.localStorage.clear();
});
