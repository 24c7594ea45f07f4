// The sprite sheet is one large image (2108 px square, about 18 MB once decoded). Until it is
// fetched and decoded every glyph is an empty box, so the page waits for it and says so; a pointer
// resting on an Emoji button starts the work before the click. Nothing is kept: a later visit asks
// again, which costs nothing while the engine still holds the decoded image.
import { SHEET_URL } from 'virtual:emoji-sheet-url';

let pending: Promise<void> | null = null;

/** Whether the engine can say when an image is decoded; without that the page draws at once. */
export function canAwaitSheet(): boolean {
  return typeof HTMLImageElement !== 'undefined' && typeof HTMLImageElement.prototype.decode === 'function';
}

/** Resolves once the sheet is decoded, or could not be (then the glyphs draw as the engine can). */
export function loadSheet(): Promise<void> {
  if (!canAwaitSheet()) return Promise.resolve();
  if (!pending) {
    const image = new Image();
    image.src = SHEET_URL;
    pending = image
      .decode()
      .catch(() => undefined)
      .finally(() => {
        pending = null;
      });
  }
  return pending;
}
