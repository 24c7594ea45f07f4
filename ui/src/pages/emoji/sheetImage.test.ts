import { deflateSync, inflateSync } from 'node:zlib';
import { expect, test } from 'vitest';
import { decodeRgbaPng, encodeRgbaPng, keepCells } from '../../../gen/sheetImage';

// A 6 x 4 sheet of 2 px cells (3 columns, 2 rows), every pixel different.
const WIDTH = 6;
const HEIGHT = 4;
const PIXELS = Buffer.from(Array.from({ length: WIDTH * HEIGHT * 4 }, (_, i) => (i * 37 + 11) % 256));

/** A PNG of PIXELS as another encoder writes it: row y filtered with filter y % 5 (none, sub, up, average, paeth). */
function fixture(): Buffer {
  const stride = WIDTH * 4;
  const at = (x: number, y: number) => (x < 0 || y < 0 ? 0 : PIXELS[y * stride + x]!);
  const rows: number[] = [];
  for (let y = 0; y < HEIGHT; y++) {
    const filter = y % 5;
    rows.push(filter);
    for (let x = 0; x < stride; x++) {
      const a = at(x - 4, y);
      const b = at(x, y - 1);
      const c = at(x - 4, y - 1);
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      rows.push((at(x, y) - [0, a, b, Math.floor((a + b) / 2), paeth][filter]! + 256) % 256);
    }
  }
  const chunk = (type: string, body: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(type, 4, 'latin1');
    return Buffer.concat([head, body, Buffer.alloc(4)]); // the reader does not check CRCs
  };
  const ihdr = Buffer.from([0, 0, 0, WIDTH, 0, 0, 0, HEIGHT, 8, 6, 0, 0, 0]);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('tEXt', Buffer.from('Comment\0skipped')),
    chunk('IDAT', deflateSync(Buffer.from(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('the sheet keeps the pixels of the cells it is told to keep and clears the others', () => {
  const image = decodeRgbaPng(fixture());
  expect([image.width, image.height]).toEqual([WIDTH, HEIGHT]);
  expect(image.pixels.equals(PIXELS)).toBe(true);

  keepCells(image, 2, (column, row) => (column + row) % 2 === 0);
  const written = decodeRgbaPng(encodeRgbaPng(image));
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const i = (y * WIDTH + x) * 4;
      const kept = (Math.floor(x / 2) + Math.floor(y / 2)) % 2 === 0;
      expect([...written.pixels.subarray(i, i + 4)]).toEqual(kept ? [...PIXELS.subarray(i, i + 4)] : [0, 0, 0, 0]);
    }
  }
});

test('rows are written with the filters quickest to undo (none, sub, up), even where average and paeth predict them exactly', () => {
  // Rising to the right, falling downwards: a pixel is the mean of its left and upper neighbours.
  const width = 8;
  const height = 6;
  const pixels = Buffer.from(Array.from({ length: width * height * 4 }, (_, i) => {
    const x = (i >> 2) % width;
    const y = Math.floor((i >> 2) / width);
    return 128 + 10 * x - 10 * y + (i & 3);
  }));
  const png = encodeRgbaPng({ width, height, pixels });
  const idat = png.indexOf('IDAT', 8, 'latin1');
  const raw = inflateSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4)));
  const filters = Array.from({ length: height }, (_, y) => raw[y * (width * 4 + 1)]);
  expect(filters.filter((f) => f === undefined || f > 2)).toEqual([]);
  expect(decodeRgbaPng(png).pixels.equals(pixels)).toBe(true);
});

test.each([
  ['not a PNG', Buffer.from('GIF89a'), 'not a PNG'],
  ['a palette PNG', (() => {
    const png = fixture();
    png[8 + 8 + 9] = 3; // colour type 3
    return png;
  })(), 'only 8-bit RGBA'],
])('%s is refused', (_, png, message) => {
  expect(() => decodeRgbaPng(png)).toThrow(message);
});
