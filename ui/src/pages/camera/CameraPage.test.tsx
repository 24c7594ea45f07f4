import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { CameraView } from './CameraPage';
import { heldStream, startCamera, stopCamera } from './cameraSlot';

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeStream {
  tracks = [new FakeTrack()];
  getTracks() {
    return [...this.tracks];
  }
  removeTrack(t: FakeTrack) {
    this.tracks = this.tracks.filter((x) => x !== t);
  }
}

/** getUserMedia whose answers the test settles one by one. */
function fakeCamera() {
  const pending: { resolve(s: FakeStream): void; reject(e: unknown): void; stream: FakeStream }[] = [];
  const getUserMedia = vi.fn(
    () =>
      new Promise<FakeStream>((resolve, reject) => {
        pending.push({ resolve, reject, stream: new FakeStream() });
      }),
  );
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
  return { getUserMedia, pending };
}

const failure = (name: string) => Object.assign(new Error(name), { name });
const settle = () => act(async () => void (await Promise.resolve()));

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
});

afterEach(() => {
  stopCamera();
  delete (navigator as { mediaDevices?: unknown }).mediaDevices;
});

test('asks for the front camera without audio and goes live', async () => {
  const cam = fakeCamera();
  render(<CameraView live onDone={() => {}} />);
  expect(document.querySelector('[data-camera]')!.getAttribute('data-camera')).toBe('starting');
  expect(screen.getByText('Quick look')).toBeTruthy();
  expect(cam.getUserMedia).toHaveBeenCalledWith({ audio: false, video: { facingMode: 'user', width: { ideal: 1280 }, height: { ideal: 720 } } });
  cam.pending[0]!.resolve(cam.pending[0]!.stream);
  await settle();
  expect(document.querySelector('[data-camera]')!.getAttribute('data-camera')).toBe('live');
  expect(screen.getByText('Quick look · check before a meeting')).toBeTruthy();
});

const BLOCKED = "Allow this app to use the camera in the desktop's privacy settings, then try again.";
const MISSING = 'Plug in a webcam or turn the laptop camera on, then try again.';
const BUSY = 'Another app may be using it. Close that app and try again.';

test.each([
  ['NotAllowedError', 'Camera is blocked', BLOCKED],
  ['SecurityError', 'Camera is blocked', BLOCKED],
  ['NotFoundError', 'No camera found', MISSING],
  ['OverconstrainedError', 'No camera found', MISSING],
  ['NotReadableError', 'Camera didn\u2019t start', BUSY],
])('%s shows "%s"; Try again starts afresh', async (name, title, body) => {
  const cam = fakeCamera();
  render(<CameraView live onDone={() => {}} />);
  cam.pending[0]!.reject(failure(name));
  await settle();
  expect(screen.getByText(title)).toBeTruthy();
  expect(screen.getByText(body)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(cam.getUserMedia).toHaveBeenCalledTimes(2);
  expect(document.querySelector('[data-camera]')!.getAttribute('data-camera')).toBe('starting');
});

test('without the media-capture interface the camera did not start', async () => {
  render(<CameraView live onDone={() => {}} />);
  await settle();
  expect(screen.getByText('Camera didn\u2019t start')).toBeTruthy();
});

test('collapsing while the camera starts leaves no stream running', async () => {
  const cam = fakeCamera();
  const view = render(<CameraView live onDone={() => {}} />);
  view.rerender(<CameraView live={false} onDone={() => {}} />);
  cam.pending[0]!.resolve(cam.pending[0]!.stream);
  await settle();
  expect(cam.pending[0]!.stream.tracks).toEqual([]);
  expect(heldStream()).toBeNull();
  expect(screen.queryByText('Camera didn\u2019t start')).toBeNull();
});

test('two starts in a row hold one stream: the late first one is given up', async () => {
  const cam = fakeCamera();
  const first = startCamera();
  const second = startCamera();
  cam.pending[1]!.resolve(cam.pending[1]!.stream);
  cam.pending[0]!.resolve(cam.pending[0]!.stream);
  await expect(first).rejects.toMatchObject({ name: 'AbortError' });
  expect(await second).toBe(cam.pending[1]!.stream);
  expect(cam.pending[0]!.stream.tracks).toEqual([]);
  expect(heldStream()).toBe(cam.pending[1]!.stream);
});

test('the close button releases the camera and goes home', async () => {
  const cam = fakeCamera();
  const onDone = vi.fn();
  render(<CameraView live onDone={onDone} />);
  const { stream, resolve } = cam.pending[0]!;
  resolve(stream);
  await settle();
  const track = stream.tracks[0]!;
  fireEvent.click(screen.getByRole('button', { name: 'Close camera' }));
  expect(track.stopped).toBe(true);
  expect(heldStream()).toBeNull();
  expect(onDone).toHaveBeenCalledOnce();
});
