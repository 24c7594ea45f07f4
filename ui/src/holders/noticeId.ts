// Local notices without an id of their own are keyed by the current time in
// Unix ms. Two pushed in the same millisecond would share that key and the
// second would replace the first, so a repeat gets a suffix.

let lastStamp = '';
let repeat = 0;

export function localNoticeId(nowMs: number): string {
  const stamp = String(Math.floor(nowMs));
  if (stamp === lastStamp) {
    repeat += 1;
    return `${stamp}-${repeat}`;
  }
  lastStamp = stamp;
  repeat = 0;
  return stamp;
}
