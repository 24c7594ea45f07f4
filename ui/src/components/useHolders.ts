import { useCallback, useMemo, useState } from 'react';
import { EMPTY_HOLDERS, type Holders } from '../holders/types';
import { useSystemReadings } from '../hooks/useLive';
import { useMuteState } from '../holders/quick';
import { useShelfStore } from '../holders/shelf';

/**
 * The state holders shared by the collapsed notch, the panel and the deck.
 * Features fill theirs here; the rest keep their empty defaults.
 */
export function useHolders(): Holders {
  const system = useSystemReadings();
  const [dropping, setDropping] = useState(false);
  const shelf = useShelfStore(useCallback(() => {}, []));
  const quick = useMuteState();
  return useMemo<Holders>(
    () => ({
      ...EMPTY_HOLDERS,
      system,
      quick,
      shelf: {
        ...shelf,
        count: shelf.files.length,
        dropping,
        setDropping,
        add: (items) => (items.length > 0 && typeof items[0] === 'string' ? shelf.addMany(items as string[]) : shelf.addFiles(items as File[])),
      },
    }),
    [system, dropping, shelf, quick],
  );
}
