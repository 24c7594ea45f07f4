// The emoji sprite sheet and its cell table: "virtual:emoji-sheet" exports the table and
// "virtual:emoji-sheet-url" the sheet's address (small enough for the main bundle, which starts
// fetching the sheet early; the page names its fetched copy in one stylesheet rule). Both come from the
// pinned emoji-datasource-google package (its 32 px sheet: 62 x 62 cells of 34 px, 2108 px square,
// Google's images under Apache-2.0), so the table always names the cells of the sheet that is
// shipped. The table loads with the emoji page, the sheet when the page (or a pointer resting on
// one of its buttons) fetches it.
//
// The sheet is named by a stylesheet rule, never by an element's own style: WebKit loads and
// decodes an image once per style value that names it, so a sheet named in every glyph's inline
// style was fetched and decoded once per glyph (hundreds of copies of a 17 MB bitmap).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Plugin } from 'vite';
import { decodeRgbaPng, encodeRgbaPng, keepCells } from './sheetImage';

const ID = 'virtual:emoji-sheet';
const RESOLVED = `\0${ID}`;
const URL_ID = 'virtual:emoji-sheet-url';
const URL_RESOLVED = `\0${URL_ID}`;
const PACKAGE = 'emoji-datasource-google';
const SHEET = `${PACKAGE}/img/google/sheets/32.png`;
const VARIATION_SELECTOR = '-FE0F';
const CELL_PX = 34;

interface SourceEmoji {
  unified: string;
  short_names: string[];
  sheet_x: number;
  sheet_y: number;
  has_img_google: boolean;
}

export type SheetTable = Record<string, [number, number, string]>;

/**
 * Key → [column, row, names]. Keys are the code points in upper-case hex joined by "-"; a key
 * holding U+FE0F also stands without it, on the same cell.
 */
export function sheetTable(source: SourceEmoji[]): SheetTable {
  const table: SheetTable = {};
  for (const e of source) {
    if (!e.has_img_google) continue;
    const cell: [number, number, string] = [e.sheet_x, e.sheet_y, e.short_names.join(' ')];
    const key = e.unified.toUpperCase();
    table[key] = cell;
    if (key.includes(VARIATION_SELECTOR)) table[key.split(VARIATION_SELECTOR).join('')] ??= cell;
  }
  return table;
}

/** The shipped sheet: the source sheet with every cell the table does not name left transparent. */
export function shippedSheet(png: Buffer, table: SheetTable): Buffer {
  const named = new Set(Object.values(table).map(([column, row]) => `${column},${row}`));
  const image = decodeRgbaPng(png);
  keepCells(image, CELL_PX, (column, row) => named.has(`${column},${row}`));
  return encodeRgbaPng(image);
}

export function emojiSheet(): Plugin {
  const require = createRequire(import.meta.url);
  const table = (): SheetTable =>
    sheetTable(JSON.parse(readFileSync(require.resolve(`${PACKAGE}/emoji.json`), 'utf8')) as SourceEmoji[]);
  let building = false;
  return {
    name: 'quorvel-emoji-sheet',
    configResolved(config) {
      building = config.command === 'build';
    },
    resolveId: (id) => (id === ID ? RESOLVED : id === URL_ID ? URL_RESOLVED : null),
    load(id) {
      if (id === URL_RESOLVED) {
        // The development server and the tests name the package's sheet as it is.
        if (!building) return `import url from ${JSON.stringify(SHEET)};\nexport const SHEET_URL = url;`;
        const source = shippedSheet(readFileSync(require.resolve(SHEET)), table());
        const ref = this.emitFile({ type: 'asset', name: '32.png', source });
        return `export const SHEET_URL = import.meta.ROLLUP_FILE_URL_${ref};`;
      }
      if (id !== RESOLVED) return null;
      return `export const SHEET_TABLE = ${JSON.stringify(table())};`;
    },
  };
}
