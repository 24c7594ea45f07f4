// The running-application list: polled while the page is shown; ending a
// process takes two clicks.
import { useCallback, useEffect, useState } from 'react';
import { inShell, invokeSafe } from '../../bridge/bridge';

export interface RunningApp {
  pid: number;
  name: string;
  title: string;
  memoryMb: number;
}

export const SAMPLE_APPS: RunningApp[] = [
  { pid: 4412, name: 'chrome.exe', title: 'Chrome', memoryMb: 842 },
  { pid: 2208, name: 'Code.exe', title: 'Visual Studio Code', memoryMb: 610 },
  { pid: 1180, name: 'Spotify.exe', title: 'Spotify', memoryMb: 286 },
  { pid: 904, name: 'explorer.exe', title: 'File Explorer', memoryMb: 148 },
];

export const APPS_POLL_MS = 2000;

export interface TaskBoard {
  apps: RunningApp[];
  armed: number | null;
  busy: number | null;
  clickEnd(pid: number): void;
}

export function useTaskBoard(): TaskBoard {
  const [apps, setApps] = useState<RunningApp[]>(() => (inShell ? [] : SAMPLE_APPS));
  const [armed, setArmed] = useState<number | null>(null);
  const [busy, setBusy] = useState<number | null>(null);

  useEffect(() => {
    if (!inShell) return;
    let mounted = true;
    const poll = (): void => {
      void invokeSafe('running_apps').then((reply) => {
        if (mounted) setApps(Array.isArray(reply) ? (reply as unknown as RunningApp[]) : []);
      });
    };
    poll();
    const t = setInterval(poll, APPS_POLL_MS);
    return () => {
      mounted = false;
      clearInterval(t);
    };
  }, []);

  const clickEnd = useCallback(
    (pid: number) => {
      if (busy === pid) return;
      if (armed !== pid) {
        setArmed(pid);
        return;
      }
      setBusy(pid);
      const ending = inShell
        ? invokeSafe('end_app', { pid }).then((r) => r === true)
        : Promise.resolve(true);
      void ending.then((ended) => {
        setBusy(null);
        setArmed(null);
        if (ended) setApps((list) => list.filter((a) => a.pid !== pid));
      });
    },
    [armed, busy],
  );
  return { apps, armed, busy, clickEnd };
}
