// Canvas work of the export card: sources, scaling and the four encodings.
import { invokeSafe, inShell } from '../../bridge/bridge';
import type { TrayFile } from '../../holders/types';
import { blobBase64 } from '../shelf/dragOut';
import { FORMATS, scaledSize, type Format } from './exportNames';
import { jpegPdf } from './pdf';

export type Estimates = Record<Format, number>;

export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Decodes the entry's image: its browser file, or the host's PNG of its path. */
export async function loadSource(file: TrayFile, object: File | undefined): Promise<ImageBitmap> {
  if (object) return createImageBitmap(object);
  if (inShell && file.path) {
    const png = await invokeSafe('image_png', { path: file.path });
    if (typeof png !== 'string') throw new Error("Couldn't read that image.");
    return createImageBitmap(new Blob([base64Bytes(png)], { type: 'image/png' }));
  }
  throw new Error('Drop the image again to convert it.');
}

export function scaledCanvas(bitmap: { width: number; height: number } & CanvasImageSource): HTMLCanvasElement {
  const { width, height } = scaledSize(bitmap.width, bitmap.height);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error("Couldn't draw that image.");
  ctx.drawImage(bitmap, 0, 0, width, height);
  return canvas;
}

function toBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Couldn't encode that image."))), type, quality);
  });
}

function onWhite(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const ctx = copy.getContext('2d');
  if (!ctx) return canvas;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, copy.width, copy.height);
  ctx.drawImage(canvas, 0, 0);
  return copy;
}

const WEBP_QUALITY = 0.9;

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

async function isWebp(blob: Blob): Promise<boolean> {
  const text = String.fromCharCode(...(await readBytes(blob.slice(0, 12))));
  return text.startsWith('RIFF') && text.slice(8) === 'WEBP';
}

/**
 * The canvas as WebP. A canvas that cannot encode WebP gives another format instead (WebKitGTK's
 * gives PNG), which the host then encodes as WebP at the same quality, so the bytes always match
 * the name they are saved under.
 */
async function encodeWebp(canvas: HTMLCanvasElement): Promise<Blob> {
  const own = await toBlob(canvas, 'image/webp', WEBP_QUALITY);
  if (await isWebp(own)) return own.type === 'image/webp' ? own : new Blob([own], { type: 'image/webp' });
  const bytes = await invokeSafe('encode_webp', { data: await blobBase64(own) });
  const webp = bytes instanceof ArrayBuffer ? new Blob([bytes], { type: 'image/webp' }) : null;
  if (!webp || !(await isWebp(webp))) throw new Error("Couldn't encode that image.");
  return webp;
}

export async function encode(canvas: HTMLCanvasElement, format: Format): Promise<Blob> {
  switch (format) {
    case 'png':
      return toBlob(canvas, 'image/png');
    case 'webp':
      return encodeWebp(canvas);
    case 'jpeg':
      return toBlob(onWhite(canvas), 'image/jpeg', 0.9);
    case 'pdf': {
      const jpeg = await readBytes(await encode(canvas, 'jpeg'));
      return new Blob([jpegPdf(canvas.width, canvas.height, jpeg)], { type: 'application/pdf' });
    }
  }
}

/** All four sizes and the chosen format's blob, encoded together; the result is the estimate's own encoding. */
export async function exportAll(canvas: HTMLCanvasElement, format: Format): Promise<{ estimates: Estimates; result: Blob }> {
  const blobs = await Promise.all(FORMATS.map((f) => encode(canvas, f)));
  const estimates = Object.fromEntries(FORMATS.map((f, i) => [f, blobs[i]!.size])) as Estimates;
  return { estimates, result: blobs[FORMATS.indexOf(format)]! };
}
