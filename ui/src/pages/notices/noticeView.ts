import type { NoticeItem } from '../../holders/types';

export function noticeAge(at: number, now: number): string {
  const m = Math.max(0, Math.round((now - at) / 60_000));
  if (m < 1) return 'now';
  if (m < 60) return `${m}m ago`;
  return `${Math.round(m / 60)}h ago`;
}

export function toolbarLine(list: NoticeItem[], unread: number): string {
  if (unread > 0) return `${unread} unread`;
  return `${list.length} notification${list.length === 1 ? '' : 's'}`;
}
