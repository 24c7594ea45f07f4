// Built by gen/emojiSheet.ts from the pinned emoji data package.
declare module 'virtual:emoji-sheet' {
  /** Key (code points in upper-case hex joined by "-") → [column, row, short names]. */
  export const SHEET_TABLE: Record<string, [number, number, string]>;
}
/** The sprite sheet's address: a PNG of 2108 x 2108 pixels, 62 x 62 cells of 34 pixels. */
declare module 'virtual:emoji-sheet-url' {
  export const SHEET_URL: string;
}
