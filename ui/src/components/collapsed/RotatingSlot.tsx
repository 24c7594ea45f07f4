import { useEffect, useState, type ReactNode } from 'react';
import { SLOT_ROTATE_MS, type SlotItem } from '../../lib/slot';

/** Shows one item at a time; a change in the set of ids restarts at the first. */
export function RotatingSlot({ items, render }: { items: SlotItem[]; render: (item: SlotItem) => ReactNode }) {
  const key = items.map((i) => i.id).join('|');
  const [index, setIndex] = useState(0);
  const count = items.length;
  useEffect(() => {
    setIndex(0);
    if (count < 2) return;
    const t = setInterval(() => setIndex((i) => (i + 1) % count), SLOT_ROTATE_MS);
    return () => clearInterval(t);
  }, [key, count]);
  const item = items[Math.min(index, count - 1)];
  if (!item) return null;
  return (
    <span className="slot" data-slot={item.id}>
      <span key={`${key}:${index}`} className="slot-item">{render(item)}</span>
    </span>
  );
}
