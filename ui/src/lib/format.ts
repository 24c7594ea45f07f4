// Text formats shared by every page. All clock values are local time.

const pad2 = (n: number): string => String(n).padStart(2, '0');

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

export function dayKey(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function minuteLabel(minute: number): string {
  const m = Math.min(1439, Math.max(0, Math.floor(Number.isFinite(minute) ? minute : 0)));
  const h = Math.floor(m / 60);
  const shown = h % 12 === 0 ? 12 : h % 12;
  return `${shown}:${pad2(m % 60)} ${h < 12 ? 'AM' : 'PM'}`;
}

export function timeLabel(ms: number): string {
  const d = new Date(ms);
  return minuteLabel(d.getHours() * 60 + d.getMinutes());
}

export interface ClockReading {
  body: string;
  meridiem: 'AM' | 'PM';
}

export function clockReading(d: Date, withSeconds = false): ClockReading {
  const h = d.getHours();
  const hour = h % 12 === 0 ? 12 : h % 12;
  const body = `${hour}:${pad2(d.getMinutes())}${withSeconds ? `:${pad2(d.getSeconds())}` : ''}`;
  return { body, meridiem: h < 12 ? 'AM' : 'PM' };
}

export function dateLabel(d: Date): string {
  return `${WEEKDAYS[d.getDay()]}, ${d.getDate()} ${MONTHS[d.getMonth()]}`;
}

export function isNight(d: Date): boolean {
  const h = d.getHours();
  return h < 6 || h >= 19;
}

export function greeting(d: Date): string {
  const h = d.getHours();
  if (h < 5) return 'Late night';
  if (h < 12) return 'Good morning';
  if (h < 18) return 'Good afternoon';
  return 'Good evening';
}

export function mediaTime(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0) return '--:--';
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

export function timerTime(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

export function stopwatchTime(ms: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(ms) ? ms : 0));
  const totalSeconds = Math.floor(t / 1000);
  return `${pad2(Math.floor(totalSeconds / 60))}:${pad2(totalSeconds % 60)}.${Math.floor((t % 1000) / 100)}`;
}

export function usageDuration(seconds: number): string {
  const s = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0 && m > 0) return `${h}h ${m}m`;
  if (h > 0) return `${h}h`;
  if (m > 0) return `${m}m`;
  if (s > 0) return `${s}s`;
  return '0m';
}

export function sessionClock(unixSeconds: number): string {
  const r = clockReading(new Date(unixSeconds * 1000));
  return r.body;
}

export function hourLabel(hour: number): string {
  const h = ((Math.trunc(hour) % 24) + 24) % 24;
  if (h === 0) return '12 AM';
  if (h < 12) return `${h} AM`;
  if (h === 12) return '12 PM';
  return `${h - 12} PM`;
}

export function rateShort(bytesPerSecond: number): string {
  const bits = 8 * bytesPerSecond;
  if (!Number.isFinite(bits) || bits < 1000) return '0';
  if (bits < 1_000_000) return `${Math.max(1, Math.round(bits / 1000))}K`;
  const m = bits / 1_000_000;
  return m >= 100 ? `${Math.round(m)}M` : `${m.toFixed(1)}M`;
}

export function rateLong(bytesPerSecond: number): string {
  const bits = 8 * bytesPerSecond;
  if (!Number.isFinite(bits) || bits < 1000) return '0 Kbps';
  if (bits < 1_000_000) return `${Math.round(bits / 1000)} Kbps`;
  const m = bits / 1_000_000;
  return m >= 100 ? `${Math.round(m)} Mbps` : `${m.toFixed(1)} Mbps`;
}

export function compactCount(value: number): string {
  if (!Number.isFinite(value)) return '--';
  const mag = Math.abs(value);
  if (mag >= 1_000_000) return `${(value / 1_000_000).toFixed(mag >= 10_000_000 ? 0 : 1)}M`;
  if (mag >= 1000) return `${(value / 1000).toFixed(mag >= 10_000 ? 0 : 1)}k`;
  return String(Math.round(value));
}
