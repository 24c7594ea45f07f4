// Model-hub downloads go through the host (its network, its URL checks);
// everything else, and anything the host does not answer, uses the page's fetch.
import { inShell, invokeSafe } from '../../bridge/bridge';

const HUB_HOSTS = ['huggingface.co', 'hf.co'];

export function isHubUrl(url: string): boolean {
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return HUB_HOSTS.some((h) => host === h || host.endsWith(`.${h}`));
}

function rangeHeader(init: RequestInit | undefined): string | null {
  const headers = init?.headers;
  if (!headers) return null;
  if (headers instanceof Headers) return headers.get('range');
  if (Array.isArray(headers)) return headers.find(([k]) => k.toLowerCase() === 'range')?.[1] ?? null;
  const key = Object.keys(headers).find((k) => k.toLowerCase() === 'range');
  return key ? (headers as Record<string, string>)[key]! : null;
}

function replyBytes(reply: unknown): Uint8Array<ArrayBuffer> | null {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer.slice(reply.byteOffset, reply.byteOffset + reply.byteLength) as ArrayBuffer);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  return null;
}

export function makeRoutingFetch(browserFetch: typeof fetch = (...a) => fetch(...a), shell = inShell) {
  return async function routingFetch(resource: string | URL | Request, init?: RequestInit): Promise<Response> {
    const url = typeof resource === 'string' ? resource : resource instanceof URL ? resource.href : resource.url;
    if (!shell || !isHubUrl(url)) return browserFetch(resource, init);
    const range = rangeHeader(init);
    if (range != null) {
      const reply = (await invokeSafe('model_probe', { url, range })) as {
        status: number;
        contentType: string | null;
        contentLength: number | null;
        contentRange: string | null;
        body: number[];
      } | null;
      if (!reply) return browserFetch(resource, init);
      const headers = new Headers();
      if (reply.contentType) headers.set('content-type', reply.contentType);
      if (reply.contentLength != null) headers.set('content-length', String(reply.contentLength));
      if (reply.contentRange) headers.set('content-range', reply.contentRange);
      return new Response(Uint8Array.from(reply.body ?? []), { status: reply.status, headers });
    }
    const bytes = replyBytes(await invokeSafe('model_fetch', { url }));
    if (!bytes) return browserFetch(resource, init);
    return new Response(bytes, {
      status: 200,
      headers: { 'content-type': 'application/octet-stream', 'content-length': String(bytes.byteLength) },
    });
  };
}
