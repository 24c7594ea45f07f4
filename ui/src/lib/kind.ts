import type { LiveActivities } from './settings';
import type { CollapsedKind } from './geometry';

export const OSD_SHOW_MS = 1600;
export const MEETING_WINDOW_MS = 10 * 60 * 1000;

export interface NextMeetingTiming {
  /** Start, Unix ms. */
  start: number;
  live: boolean;
  /** Whole minutes until the start (the calendar's own rounding). */
  minutesToStart: number;
}

/** A meeting shows while it began less than 10 minutes ago, or starts within 10 minutes. */
export function meetingInWindow(m: NextMeetingTiming | null, now: number): boolean {
  if (!m) return false;
  if (m.live) return now - m.start < MEETING_WINDOW_MS;
  return m.minutesToStart <= 10;
}

export interface KindInput {
  now: number;
  open: boolean;
  live: LiveActivities;
  /** Arrival time of the last indicator payload, or null. */
  osdAt: number | null;
  timerRunning: boolean;
  stopwatchRunning: boolean;
  toast: { motion?: string | null } | null;
  meeting: NextMeetingTiming | null;
  musicTitle: string | null;
  playing: boolean;
}

export function collapsedKind(i: KindInput): CollapsedKind {
  if (i.live.osd && i.osdAt != null && i.now - i.osdAt < OSD_SHOW_MS && !i.open) return 'osd';
  if (i.timerRunning && i.live.timer) return 'timer';
  if (i.stopwatchRunning && i.live.timer) return 'stopwatch';
  if (i.toast && !i.open && (i.live.notification || Boolean(i.toast.motion))) return 'notice';
  if (i.live.meeting && meetingInWindow(i.meeting, i.now)) return 'meeting';
  if (i.playing && i.musicTitle && i.live.media) return 'music';
  return 'idle';
}
