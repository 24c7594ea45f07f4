// The sprite sheet as shipped keeps only the cells the page draws. The source sheet also holds
// every skin-tone variant, which the page never shows; blanking those cells (fully transparent)
// halves the file. WebKit takes the sheet through the app's scheme in small pieces and decodes it
// where the glyphs are drawn, so half the bytes brings the first glyphs noticeably sooner. Only
// 8-bit RGBA sheets without interlacing are read: the pinned package's sheet is one.
import { deflateSync, inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
const BPP = 4;

export interface RgbaImage {
  width: number;
  height: number;
  /** Rows of 8-bit RGBA, top to bottom, without filter bytes. */
  pixels: Buffer;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** The pixels of an 8-bit RGBA, non-interlaced PNG; anything else is refused. */
export function decodeRgbaPng(png: Buffer): RgbaImage {
  if (!png.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  const data: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error('only 8-bit RGBA without interlacing');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * BPP;
  if (raw.length !== height * (stride + 1)) throw new Error('image data does not match its size');
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= BPP ? pixels[out + x - BPP]! : 0;
      const b = y > 0 ? pixels[out - stride + x]! : 0;
      const c = x >= BPP && y > 0 ? pixels[out - stride + x - BPP]! : 0;
      const predicted = filter === 0 ? 0 : filter === 1 ? a : filter === 2 ? b : filter === 3 ? (a + b) >> 1 : filter === 4 ? paeth(a, b, c) : NaN;
      if (Number.isNaN(predicted)) throw new Error(`unknown row filter ${filter}`);
      pixels[out + x] = (line[x]! + predicted) & 0xff;
    }
  }
  return { width, height, pixels };
}

function chunk(type: string, body: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

/**
 * An 8-bit RGBA PNG; each row takes, of the filters none, sub and up, the one whose output is
 * smallest in absolute value. The average and paeth filters would save about 6 % of the bytes, but
 * undoing them is most of the decoder's work: without them the sheet decodes in two thirds of the time.
 */
export function encodeRgbaPng({ width, height, pixels }: RgbaImage): Buffer {
  const stride = width * BPP;
  const raw = Buffer.alloc(height * (stride + 1));
  const trial = Array.from({ length: 3 }, () => Buffer.alloc(stride));
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    const costs = [0, 0, 0];
    for (let x = 0; x < stride; x++) {
      const v = pixels[row + x]!;
      const predicted = [0, x >= BPP ? pixels[row + x - BPP]! : 0, y > 0 ? pixels[row - stride + x]! : 0];
      for (let f = 0; f < 3; f++) {
        const d = (v - predicted[f]!) & 0xff;
        trial[f]![x] = d;
        costs[f]! += d < 128 ? d : 256 - d;
      }
    }
    const best = costs.indexOf(Math.min(...costs));
    raw[y * (stride + 1)] = best;
    trial[best]!.copy(raw, y * (stride + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

/** Clears (to transparent) every `cell`-pixel square of the image whose column and row `keep` refuses. */
export function keepCells(image: RgbaImage, cell: number, keep: (column: number, row: number) => boolean): void {
  const stride = image.width * BPP;
  for (let row = 0; row * cell < image.height; row++) {
    for (let column = 0; column * cell < image.width; column++) {
      if (keep(column, row)) continue;
      for (let y = row * cell; y < Math.min((row + 1) * cell, image.height); y++) {
        image.pixels.fill(0, y * stride + column * cell * BPP, y * stride + Math.min((column + 1) * cell, image.width) * BPP);
      }
    }
  }
}
