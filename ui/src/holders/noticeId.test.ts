import { expect, test } from 'vitest';
import { localNoticeId } from './noticeId';

test('notices made in the same millisecond get distinct ids', () => {
  const ids = [localNoticeId(1000), localNoticeId(1000), localNoticeId(1000), localNoticeId(1001)];
  expect(ids).toEqual(['1000', '1000-1', '1000-2', '1001']);
});
