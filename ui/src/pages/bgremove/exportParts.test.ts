import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { reject, warmBridge } from '../../test/FakeHost';
import { exportName, failureText, scaledSize, sizeLabel } from './exportNames';
import { encode, exportAll } from './imageWork';
import { jpegPdf } from './pdf';
import { isHubUrl, makeRoutingFetch } from './routingFetch';

const host = await vi.hoisted(async () => (await import('../../test/FakeHost')).installFakeHost());

beforeAll(() => warmBridge(host));
beforeEach(() => host.reset());

test.each([
  ['Quorvel 2026-03-03 14-05-09.png', 'webp', false, 'Quorvel 2026-03-03 14-05-09-qv.webp'],
  ['Quorvel 2026-03-03 14-05-09.png', 'png', true, 'Quorvel 2026-03-03 14-05-09-cutout-qv.png'],
  ['report.final.jpeg', 'jpeg', false, 'report.final-qv.jpg'],
  ['README', 'pdf', false, 'README-qv.pdf'],
  ['image.png', 'png', false, 'Quorvel 2026-01-02 03-04-05-qv.png'],
] as const)('%s as %s (cutout %s) exports as %s', (name, format, cutout, expected) => {
  expect(exportName(name, format, cutout, new Date(2026, 0, 2, 3, 4, 5))).toBe(expected);
});

test.each([
  [4000, 3000, 1600, 1200],
  [1200, 800, 1200, 800],
  [800, 3200, 400, 1600],
  [0, 0, 1, 1],
])('%i x %i scales to %i x %i', (w, h, sw, sh) => {
  expect(scaledSize(w, h)).toEqual({ width: sw, height: sh });
});

test.each([
  [0, '--'],
  [Number.NaN, '--'],
  [512, '512 B'],
  [1536, '2 KB'],
  [5 * 1024 * 1024 + 1, '5.0 MB'],
])('size %d shows %s', (n, text) => {
  expect(sizeLabel(n)).toBe(text);
});

test.each([
  [new Error("Couldn't read that image."), false, "Couldn't read that image."],
  [new Error('Drop the image again to convert it.'), true, 'Drop the image again to convert it.'],
  [new Error('fetch failed'), true, "Couldn't remove the background. Try the photo again."],
  [new Error('boom'), false, "Couldn't convert that image."],
])('failure %s (cutout %s) reads %s', (err, cutout, text) => {
  expect(failureText(err, cutout)).toBe(text);
});

describe('PDF writer', () => {
  const jpeg = Uint8Array.from([0xff, 0xd8, 0x00, 0x0a, 0xff, 0xd9]);
  const pdf = jpegPdf(1600, 1200, jpeg);
  const text = new TextDecoder('latin1').decode(pdf);

  test('page size, content stream and image object', () => {
    expect(text.startsWith('%PDF-1.4\n1 0 obj\n')).toBe(true);
    expect(text).toContain('/MediaBox [0 0 1600 1200]');
    expect(text).toContain('<< /Length 33 >>\nstream\nq\n1600 0 0 1200 0 0 cm\n/Im0 Do\nQ\nendstream');
    expect(text).toContain('/Width 1600 /Height 1200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 6 >>\nstream\n');
    expect(text.endsWith('%%EOF\n')).toBe(true);
  });

  test('six cross-reference entries point at their objects and startxref at "xref"', () => {
    const startxref = Number(/startxref\n(\d+)\n/.exec(text)![1]);
    expect(text.slice(startxref, startxref + 9)).toBe('xref\n0 6\n');
    const entries = text.slice(startxref + 9).split('\n').slice(0, 6);
    expect(entries[0]).toBe('0000000000 65535 f ');
    entries.slice(1).forEach((e, i) => {
      expect(e).toMatch(/^\d{10} 00000 n $/);
      expect(text.slice(Number(e.slice(0, 10))).startsWith(`${i + 1} 0 obj\n`)).toBe(true);
    });
    expect(text).toContain('trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n');
  });
});

describe('WebP encoding', () => {
  const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  const WEBP = Uint8Array.from([...'RIFF\x05\0\0\0WEBPVP8 '].map((c) => c.charCodeAt(0)));
  const base64 = (bytes: Uint8Array): string => btoa(String.fromCharCode(...bytes));
  const bytesOf = (blob: Blob): Promise<number[]> =>
    new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve([...new Uint8Array(reader.result as ArrayBuffer)]);
      reader.readAsArrayBuffer(blob);
    });

  // A canvas whose encoder gives `webp` for "image/webp" and the PNG for everything else, as
  // WebKitGTK's gives PNG when asked for a type it cannot encode.
  function canvas(webp: Uint8Array<ArrayBuffer> | null) {
    const asked: [string, number | undefined][] = [];
    const fake = {
      width: 3,
      height: 2,
      toBlob(done: (b: Blob | null) => void, type: string, quality?: number) {
        asked.push([type, quality]);
        const own = type === 'image/webp' && webp;
        done(own ? new Blob([own], { type }) : new Blob([PNG], { type: 'image/png' }));
      },
    };
    return { canvas: fake as unknown as HTMLCanvasElement, asked };
  }

  test('a canvas without a WebP encoder: the host encodes what the canvas gave', async () => {
    host.answer('encode_webp', WEBP.slice().buffer);
    const { canvas: c, asked } = canvas(null);
    const blob = await encode(c, 'webp');
    expect(asked).toEqual([['image/webp', 0.9]]);
    expect(host.callsOf('encode_webp')).toEqual([{ data: base64(PNG) }]);
    expect(blob.type).toBe('image/webp');
    expect(await bytesOf(blob)).toEqual([...WEBP]);
  });

  test("a canvas's own WebP is kept and the host is not asked", async () => {
    const { canvas: c } = canvas(WEBP);
    const blob = await encode(c, 'webp');
    expect(await bytesOf(blob)).toEqual([...WEBP]);
    expect(host.callsOf('encode_webp')).toEqual([]);
  });

  test.each([[null], [reject('The image data is not Base64.')], [PNG.slice().buffer]])(
    'no WebP from the host (%s) is a failure, never other bytes under the name',
    async (answer) => {
      host.answer('encode_webp', answer);
      await expect(encode(canvas(null).canvas, 'webp')).rejects.toThrow("Couldn't encode that image.");
    },
  );

  test('the estimate and the download are one encoding, made once', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    host.answer('encode_webp', WEBP.slice().buffer);
    const { estimates, result } = await exportAll(canvas(null).canvas, 'webp');
    expect(estimates.webp).toBe(WEBP.length);
    expect(await bytesOf(result)).toEqual([...WEBP]);
    expect(host.callsOf('encode_webp')).toHaveLength(1);
  });
});

describe('routing fetch', () => {
  test.each([
    ['https://huggingface.co/Xenova/modnet/resolve/main/config.json', true],
    ['https://cdn-lfs.hf.co/x', true],
    ['https://HF.CO/x', true],
    ['https://nothuggingface.co/x', false],
    ['https://huggingface.co.evil.example/x', false],
    ['not a url', false],
  ])('%s is the hub: %s', (url, hub) => {
    expect(isHubUrl(url)).toBe(hub);
  });

  test('hub requests with a Range header go through model_probe', async () => {
    host.answer('model_probe', { status: 206, contentType: 'application/json', contentLength: 3, contentRange: 'bytes 0-2/10', body: [1, 2, 3] });
    const browser = vi.fn();
    const res = await makeRoutingFetch(browser, true)('https://huggingface.co/m/file', { headers: { Range: 'bytes=0-2' } });
    expect(host.callsOf('model_probe')).toEqual([{ url: 'https://huggingface.co/m/file', range: 'bytes=0-2' }]);
    expect(res.status).toBe(206);
    expect(res.headers.get('content-range')).toBe('bytes 0-2/10');
    expect(res.headers.get('content-length')).toBe('3');
    expect([...new Uint8Array(await res.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(browser).not.toHaveBeenCalled();
  });

  test('hub requests without a range go through model_fetch; a null reply falls back to the browser', async () => {
    host.answer('model_fetch', [7, 8]);
    const browser = vi.fn(async () => new Response('from browser'));
    const res = await makeRoutingFetch(browser, true)(new URL('https://huggingface.co/m/onnx/model.onnx'));
    expect(res.headers.get('content-type')).toBe('application/octet-stream');
    expect([...new Uint8Array(await res.arrayBuffer())]).toEqual([7, 8]);
    host.answer('model_fetch', null);
    expect(await (await makeRoutingFetch(browser, true)('https://huggingface.co/x')).text()).toBe('from browser');
  });

  test('other hosts, and everything outside the shell, use the browser fetch', async () => {
    const browser = vi.fn(async () => new Response('ok'));
    await makeRoutingFetch(browser, true)('https://example.com/a');
    await makeRoutingFetch(browser, false)('https://huggingface.co/a');
    expect(browser).toHaveBeenCalledTimes(2);
    expect(host.calls).toEqual([]);
  });
});
