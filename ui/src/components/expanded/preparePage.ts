// Work a page needs before it can draw, started while the pointer rests on (or the keyboard
// reaches) the button that opens it, so the click finds it under way or done.
import { prefetchSheet } from '../../pages/emoji/sheetLoad';

function preparePage(id: string): void {
  if (id !== 'emoji') return;
  void import('../../pages/emoji/EmojiPage');
  prefetchSheet();
}

/** The handlers that prepare page `id` on a button that opens it. */
export function preparesPage(id: string): { onPointerEnter(): void; onFocus(): void } {
  return { onPointerEnter: () => preparePage(id), onFocus: () => preparePage(id) };
}
