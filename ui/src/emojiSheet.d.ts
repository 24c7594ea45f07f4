// Built by gen/emojiSheet.ts from the pinned emoji data package.
declare module 'virtual:emoji-sheet' {
  /** Key (code points in upper-case hex joined by "-") → [column, row, short names]. */
  export const SHEET_TABLE: Record<string, [number, number, string]>;
}
/** `.emoji-glyph.is-sheet`: the sprite sheet (2108 x 2108 pixels, 62 x 62 cells of 34 pixels) as background. */
declare module 'virtual:emoji-sheet.css';
/** The sprite sheet's address, the same image the stylesheet rule names. */
declare module 'virtual:emoji-sheet-url' {
  export const SHEET_URL: string;
}
