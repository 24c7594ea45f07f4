import { useCallback, useMemo, useState } from 'react';
import { EMPTY_HOLDERS, type Holders } from '../holders/types';
import { useSystemReadings } from '../hooks/useLive';
import { useMuteState } from '../holders/quick';
import { useShelfStore } from '../holders/shelf';
import { useCalendar } from '../holders/calendar';
import { useMedia } from '../holders/media';
import { useNotices } from '../holders/notices';
import { useWeather } from '../holders/weather';

/**
 * The state holders shared by the collapsed notch, the panel and the deck.
 * Features fill theirs here; the rest keep their empty defaults.
 */
export function useHolders(): Holders {
  const system = useSystemReadings();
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
  const [dropping, setDropping] = useState(false);
  const shelf = useShelfStore(useCallback(() => {}, []));
  const quick = useMuteState();
  return useMemo<Holders>(
    () => ({
      ...EMPTY_HOLDERS,
      system,
      notices,
      weather,
      media: { nowPlaying },
      calendar,
      quick,
      shelf: {
        ...shelf,
        count: shelf.files.length,
        dropping,
        setDropping,
        add: (items) => (items.length > 0 && typeof items[0] === 'string' ? shelf.addMany(items as string[]) : shelf.addFiles(items as File[])),
      },
    }),
    [system, dropping, shelf, quick, notices, weather, nowPlaying, calendar],
  );
}
