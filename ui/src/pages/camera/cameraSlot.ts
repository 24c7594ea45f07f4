// The page's one camera stream. Every start and stop raises a counter, so a
// start that finishes after a newer start or a stop gives its stream up at once.

export type CameraState = 'starting' | 'live' | 'denied' | 'missing' | 'failed';

let current: MediaStream | null = null;
let counter = 0;

function named(name: string, message: string): Error {
  const err = new Error(message);
  err.name = name;
  return err;
}

export function stopStream(stream: MediaStream): void {
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // already ended
    }
    try {
      stream.removeTrack(track);
    } catch {
      // nothing to remove
    }
  }
}

export async function startCamera(): Promise<MediaStream> {
  const mine = ++counter;
  if (current) {
    stopStream(current);
    current = null;
  }
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  if (!media?.getUserMedia) throw named('NotSupportedError', 'Camera is not available');
  const stream = await media.getUserMedia({
    audio: false,
    video: { facingMode: 'user', width: { ideal: 1280 }, height: { ideal: 720 } },
  });
  if (counter !== mine) {
    stopStream(stream);
    throw named('AbortError', 'Camera preview was cancelled');
  }
  current = stream;
  return stream;
}

export function stopCamera(): void {
  counter++;
  const stream = current;
  current = null;
  if (stream) stopStream(stream);
}

/** The stream held now (for checks), or null. */
export function heldStream(): MediaStream | null {
  return current;
}

export function classifyFailure(err: unknown): Exclude<CameraState, 'starting' | 'live'> {
  const name = err && typeof err === 'object' && 'name' in err ? String((err as { name: unknown }).name) : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'denied';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'missing';
  return 'failed';
}

export function releaseVideo(video: HTMLVideoElement | null): void {
  if (!video) return;
  const steps = [
    () => video.pause(),
    () => (video.srcObject = null),
    () => video.removeAttribute('src'),
    () => video.load(),
  ];
  for (const step of steps) {
    try {
      step();
    } catch {
      // a half-torn-down element is fine
    }
  }
}
