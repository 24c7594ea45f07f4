import { useMemo, useState } from 'react';
import { EMPTY_HOLDERS, type Holders } from '../holders/types';
import { useSystemReadings } from '../hooks/useLive';

/**
 * The state holders shared by the collapsed notch, the panel and the deck.
 * Features fill theirs here; the rest keep their empty defaults.
 */
export function useHolders(): Holders {
  const system = useSystemReadings();
  const [dropping, setDropping] = useState(false);
  const [shelfCount, setShelfCount] = useState(0);
  return useMemo<Holders>(
    () => ({
      ...EMPTY_HOLDERS,
      system,
      shelf: {
        count: shelfCount,
        dropping,
        setDropping,
        add: (items) => setShelfCount((n) => n + items.length),
      },
    }),
    [system, dropping, shelfCount],
  );
}
