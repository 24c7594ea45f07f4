// One timer for every periodic job of the page. Each job keeps its own period, but all periods
// count from one shared start, so jobs whose periods meet (1 s and 1.5 s every 3 s, 1 s and 4 s
// every 4 s) run in the same turn: the page wakes once for them, and the host calls they make
// travel to the host in one message.

interface Job {
  period: number;
  due: number;
  run: () => void;
}

const jobs = new Set<Job>();
let start = 0;
let timer: ReturnType<typeof setTimeout> | null = null;

function reschedule(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (jobs.size === 0) return;
  let next = Infinity;
  for (const job of jobs) next = Math.min(next, job.due);
  timer = setTimeout(fire, Math.max(0, next - Date.now()));
}

function fire(): void {
  timer = null;
  const now = Date.now();
  const due: Job[] = [];
  for (const job of jobs) {
    // Never early: a clock job that ran before its time could read the previous second. Periods
    // that meet fall due at the very same instant, so they still share the turn.
    if (job.due > now) continue;
    // A late turn (a busy page, a sleeping machine) runs the job once and skips what it missed.
    job.due += (Math.floor((now - job.due) / job.period) + 1) * job.period;
    due.push(job);
  }
  for (const job of due) {
    if (!jobs.has(job)) continue; // stopped by a job that ran before it in this turn
    try {
      job.run();
    } catch (error) {
      // One failing job must not keep the others from running.
      setTimeout(() => {
        throw error;
      }, 0);
    }
  }
  reschedule();
}

/**
 * Runs `run` every `periodMs` (not at once) until the returned function is called. The first run
 * comes at the next multiple of the period since the clock's start, so it may come sooner than
 * one full period after this call.
 */
export function every(periodMs: number, run: () => void): () => void {
  const period = Math.max(1, periodMs);
  const now = Date.now();
  if (jobs.size === 0) start = now;
  const job: Job = { period, due: start + (Math.floor((now - start) / period) + 1) * period, run };
  jobs.add(job);
  reschedule();
  return () => {
    if (jobs.delete(job)) reschedule();
  };
}
