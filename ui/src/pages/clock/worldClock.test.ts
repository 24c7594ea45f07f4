import { expect, test } from 'vitest';
import { localClock, worldReading } from './worldClock';

// The tests run in America/New_York.
test.each([
  [new Date(2026, 2, 7, 20, 0), 'Asia/Tokyo', 'UTC+9', 'Tomorrow'],
  [new Date(2026, 2, 7, 12, 0), 'Europe/London', 'UTC', 'Today'],
  [new Date(2026, 2, 7, 22, 0), 'Europe/London', 'UTC', 'Tomorrow'],
  [new Date(2026, 2, 7, 12, 0), 'America/New_York', 'UTC-5', 'Today'],
  [new Date(2026, 2, 8, 0, 30), 'Pacific/Honolulu', 'UTC-10', 'Yesterday'],
  [new Date(2026, 6, 1, 12, 0), 'Europe/London', 'UTC+1', 'Today'],
])('%s in %s', (d, zone, offset, relation) => {
  expect(worldReading(d, zone)).toMatchObject({ offset, relation });
});

test('the local clock in 24-hour form pads both parts', () => {
  expect(localClock(new Date(2026, 2, 7, 9, 5), true)).toBe('09:05');
  expect(localClock(new Date(2026, 2, 7, 21, 5), false)).toMatch(/^9:05\sPM$/);
});
