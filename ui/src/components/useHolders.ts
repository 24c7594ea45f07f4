import { useCallback, useMemo, useRef, useState } from 'react';
import { EMPTY_HOLDERS, type Holders } from '../holders/types';
import { useNotesHolder, useTimerHolder, useTokenPolling } from '../holders/useToolHolders';
import { useSystemReadings } from '../hooks/useLive';
import { useMuteState } from '../holders/quick';
import { useShelfStore } from '../holders/shelf';
import { useCalendar } from '../holders/calendar';
import { useMedia } from '../holders/media';
import { useNotices } from '../holders/notices';
import { useWeather } from '../holders/weather';

/**
 * The state holders shared by the collapsed notch, the panel and the deck.
 * Features fill theirs here; the rest keep their empty defaults. While the panel is closed
 * (`expanded` false) the system readings change only when the collapsed notch would show it.
 */
export function useHolders(expanded = true): { holders: Holders; system: Holders['system'] } {
  const system = useSystemReadings(expanded);
  // The readings change every second; the panel reads them through their own context, so the
  // holders keep the first ones and do not change with them.
  const firstSystem = useRef(system);
  const notices = useNotices();
  const weatherState = useWeather();
  const weather = useMemo(
    () => ({
      state: weatherState,
      current:
        weatherState.available && weatherState.temperature != null
          ? { temperature: weatherState.temperature, condition: weatherState.condition ?? '', location: weatherState.location, code: weatherState.code }
          : null,
    }),
    [weatherState],
  );
  const nowPlaying = useMedia();
  const calendar = useCalendar();
  // The focus timer posts its notice through whichever notices holder is current.
  const notify = useRef<(app: string, body: string) => void>(() => {});
  const timer = useTimerHolder((app, body) => notify.current(app, body));
  const { notes, pinCounter } = useNotesHolder();
  useTokenPolling();
  const [dropping, setDropping] = useState(false);
  const shelf = useShelfStore(useCallback((app: string, body: string) => notify.current(app, body), []));
  const quick = useMuteState();
  const holders = useMemo<Holders>(
    () => ({
      ...EMPTY_HOLDERS,
      system: firstSystem.current,
      notices,
      weather,
      media: { nowPlaying },
      calendar,
      timer,
      notes,
      pinCounter,
      quick,
      shelf: {
        ...shelf,
        count: shelf.files.length,
        dropping,
        setDropping,
        add: (items) => (items.length > 0 && typeof items[0] === 'string' ? shelf.addMany(items as string[]) : shelf.addFiles(items as File[])),
      },
    }),
    [dropping, shelf, quick, timer, notes, pinCounter, notices, weather, nowPlaying, calendar],
  );
  notify.current = holders.notices.pushLocal;
  return { holders, system };
}

/**
 * The panel state for the panel's consumers: the live value while open and on the render that
 * closes it; after that the value it was closed with, so nothing under a closed panel renders
 * again until it opens.
 */
export function useHeldWhileClosed<T extends { open: boolean }>(value: T): T {
  const held = useRef(value);
  if (value.open || held.current.open) held.current = value;
  return held.current;
}
