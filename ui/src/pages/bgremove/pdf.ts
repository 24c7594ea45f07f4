// A one-page PDF around a JPEG: the page is the image's size in points.

const ascii = (s: string): Uint8Array => new TextEncoder().encode(s);

export function jpegPdf(width: number, height: number, jpeg: Uint8Array): Uint8Array<ArrayBuffer> {
  const parts: Uint8Array[] = [];
  let length = 0;
  const offsets: number[] = [];
  const put = (p: Uint8Array | string): void => {
    const bytes = typeof p === 'string' ? ascii(p) : p;
    parts.push(bytes);
    length += bytes.length;
  };
  const object = (n: number, body: () => void): void => {
    offsets.push(length);
    put(`${n} 0 obj\n`);
    body();
    put('\nendobj\n');
  };
  const content = `q\n${width} 0 0 ${height} 0 0 cm\n/Im0 Do\nQ\n`;

  put('%PDF-1.4\n');
  object(1, () => put('<< /Type /Catalog /Pages 2 0 R >>'));
  object(2, () => put('<< /Type /Pages /Kids [3 0 R] /Count 1 >>'));
  object(3, () =>
    put(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>`),
  );
  object(4, () => put(`<< /Length ${ascii(content).length} >>\nstream\n${content}endstream`));
  object(5, () => {
    put(
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
    );
    put(jpeg);
    put('\nendstream');
  });
  const xref = length;
  put('xref\n0 6\n0000000000 65535 f \n');
  for (const o of offsets) put(`${String(o).padStart(10, '0')} 00000 n \n`);
  put(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);

  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
