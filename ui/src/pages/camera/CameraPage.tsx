import { useEffect, useRef, useState } from 'react';
import { CameraOff, RefreshCw, X } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { classifyFailure, releaseVideo, startCamera, stopCamera, type CameraState } from './cameraSlot';
import './camera.css';

const FAILURES: Record<string, { title: string; body: string }> = {
  denied: { title: 'Camera is blocked', body: "Allow this app to use the camera in the desktop's privacy settings, then try again." },
  missing: { title: 'No camera found', body: 'Plug in a webcam or turn the laptop camera on, then try again.' },
  failed: { title: 'Camera didn\u2019t start', body: 'Another app may be using it. Close that app and try again.' },
};

export function CameraView({ live, onDone }: { live: boolean; onDone(): void }) {
  const [state, setState] = useState<CameraState>('starting');
  const [retry, setRetry] = useState(0);
  const video = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    if (!live) {
      releaseVideo(video.current);
      stopCamera();
      setState('starting');
      return;
    }
    let superseded = false;
    setState('starting');
    const onPageHide = (): void => {
      releaseVideo(video.current);
      stopCamera();
    };
    window.addEventListener('pagehide', onPageHide);
    startCamera().then(
      (stream) => {
        // A superseded run's stream was already given up by the counter.
        if (superseded) return;
        const el = video.current;
        if (!el) {
          stopCamera();
          setState('failed');
          return;
        }
        el.srcObject = stream;
        void Promise.resolve()
          .then(() => el.play())
          .catch(() => undefined);
        if (!superseded) setState('live');
      },
      (err: unknown) => {
        if (superseded || (err as { name?: unknown } | null)?.name === 'AbortError') return;
        setState(classifyFailure(err));
      },
    );
    const el = video.current;
    return () => {
      superseded = true;
      window.removeEventListener('pagehide', onPageHide);
      releaseVideo(el);
      stopCamera();
    };
  }, [live, retry]);

  const failure = FAILURES[state];
  return (
    <div className="camera-page" data-camera={state}>
      <div className="camera-frame" data-no-drag="">
        <video ref={video} className={`camera-video${state === 'live' ? ' is-live' : ''}`} playsInline muted disablePictureInPicture />
        {state === 'starting' ? (
          <div className="camera-overlay">
            <strong>Quick look</strong>
            <span>Check before a meeting</span>
          </div>
        ) : null}
        {failure ? (
          <div className="camera-overlay camera-failure">
            <CameraOff size={26} aria-hidden="true" />
            <strong>{failure.title}</strong>
            <span>{failure.body}</span>
            <button type="button" className="camera-retry" onClick={() => setRetry((n) => n + 1)}>
              <RefreshCw size={13} aria-hidden="true" /> Try again
            </button>
          </div>
        ) : null}
        {state === 'live' ? <div className="camera-caption">Quick look · check before a meeting</div> : null}
        <button
          type="button"
          className="camera-close"
          aria-label="Close camera"
          title="Close camera"
          onClick={() => {
            releaseVideo(video.current);
            stopCamera();
            onDone();
          }}
        >
          <X size={15} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export default function CameraPage() {
  const { open, navigation } = usePanel();
  return <CameraView live={open} onDone={() => navigation.go('home')} />;
}
