import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { emojiSheet } from './gen/emojiSheet';
import { ambientSounds } from './gen/sounds';

// The host serves dist/ from its own origin (quorvel://app/), so every URL is
// absolute from the root and nothing is fetched from elsewhere.
export default defineConfig({
  base: '/',
  plugins: [react(), emojiSheet(), ambientSounds()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    target: 'es2020',
    emptyOutDir: true,
    // Fonts stay files: the host's policy allows font-src 'self' data:, but
    // files keep the stylesheet small.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Most tests mount the whole notch and load pages lazily; on a busy machine (several suites
    // sharing two cores) that takes many times the default five seconds. A passing test ends as
    // soon as it is done, so only a hung one waits this long. Waits inside tests: setup.ts.
    testTimeout: 60_000,
    // Vitest gives a worker a fixed minute to start; on a machine that is already busy, starting
    // one per core can overrun it. Half the cores keeps the start-up well inside.
    maxWorkers: '50%',
    hookTimeout: 60_000,
    env: { TZ: 'America/New_York', LANG: 'en_US.UTF-8' },
  },
});
