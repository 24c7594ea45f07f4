import { describe, expect, test } from 'vitest';
import type { NoticeItem } from '../../holders/types';
import { noticeAge, toolbarLine } from './noticeView';

const item = (read: boolean): NoticeItem => ({ id: String(Math.random()), app: 'a', body: 'b', at: 0, source: 'local', read });

describe('notices page lines', () => {
  test.each([
    [29_000, 'now'], [30_000, '1m ago'], [59 * 60_000, '59m ago'], [90 * 60_000, '2h ago'], [-60_000, 'now'],
  ])('a notice %s ms old reads %s', (age, text) => {
    expect(noticeAge(1_000_000, 1_000_000 + age)).toBe(text);
  });

  test.each([
    [[true], '1 notification'],
    [[true, true], '2 notifications'],
    [[false, true], '1 unread'],
  ])('toolbar for %j', (reads, text) => {
    const list = reads.map(item);
    expect(toolbarLine(list, list.filter((n) => !n.read).length)).toBe(text);
  });
});
