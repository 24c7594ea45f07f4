// The background-removal pipeline: transformers.js with a MODNet model on the
// WebAssembly backend, loaded once per page and loaded again after a failure.
import ortModule from 'onnxruntime-web/ort-wasm-simd-threaded.asyncify.mjs?url';
import ortWasm from 'onnxruntime-web/ort-wasm-simd-threaded.asyncify.wasm?url';
import { makeRoutingFetch } from './routingFetch';

export const MODEL_ID = 'Xenova/modnet';

type Progress = (percent: number) => void;
type Segmenter = (input: Blob | string) => Promise<unknown>;

let loading: Promise<Segmenter> | null = null;
let onProgress: Progress | null = null;

function reportDownload(info: { status?: string; progress?: number }): void {
  if ((info.status === 'progress' || info.status === 'progress_total') && typeof info.progress === 'number') {
    onProgress?.(Math.round(info.progress));
  }
}

async function load(): Promise<Segmenter> {
  const { env, pipeline } = await import('@huggingface/transformers');
  env.allowLocalModels = false;
  env.fetch = makeRoutingFetch() as typeof env.fetch;
  const wasm = env.backends.onnx.wasm!;
  wasm.numThreads = 1;
  wasm.proxy = false;
  wasm.wasmPaths = { mjs: ortModule, wasm: ortWasm };
  const segmenter = await pipeline('background-removal', MODEL_ID, { device: 'wasm', progress_callback: reportDownload });
  return segmenter as unknown as Segmenter;
}

export function getSegmenter(): Promise<Segmenter> {
  loading ??= load().catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}

interface PngSource {
  toBlob(type?: string): Promise<Blob>;
}

/** Removes the background of a PNG; the cutout is transparent where the background was. */
export async function removeBackground(png: Blob, progress: Progress): Promise<ImageBitmap> {
  onProgress = progress;
  try {
    progress(4);
    const segmenter = await getSegmenter();
    progress(96);
    let output = await segmenter(png);
    if (Array.isArray(output)) output = output[0];
    const blob = await (output as PngSource).toBlob('image/png');
    return await createImageBitmap(blob);
  } finally {
    if (onProgress === progress) onProgress = null;
  }
}
