import { useEffect, useRef, useState } from 'react';
import { usePanel } from '../../components/PanelContext';
import { saveDownload } from '../../lib/saveDownload';
import type { TrayFile } from '../../holders/types';
import { bytesDragProps } from '../shelf/dragOut';
import { exportName, failureText, FORMAT_LABELS, FORMATS, sizeLabel, type Format } from './exportNames';
import { encode, exportAll, loadSource, scaledCanvas, type Estimates } from './imageWork';
import './bgremove.css';

export interface CardProps {
  file: TrayFile;
  cutout: boolean;
  object: File | undefined;
  onClose(): void;
}

/** An encoded image with what it was made as, so that its name always matches its bytes. */
interface Encoded {
  blob: Blob;
  format: Format;
  cutout: boolean;
}

const HINT = 'The subject stays and the rest of the photo comes off. The first run downloads the model, then later photos are faster.';

/** The export card for one shelf image. The card is keyed by its request, so opening another entry starts afresh. */
export function ExportCard({ file, cutout: openWithCutout, object, onClose }: CardProps) {
  const { holders } = usePanel();
  const [format, setFormatState] = useState<Format>('png');
  // The format chosen last, for work that starts later: a format picked while the photo still
  // loads is the one its first result is made in.
  const chosen = useRef<Format>('png');
  const setFormat = (f: Format): void => {
    chosen.current = f;
    setFormatState(f);
  };
  const [cutout, setCutout] = useState(openWithCutout);
  const [estimates, setEstimates] = useState<Estimates | null>(null);
  const [result, setResultState] = useState<Encoded | null>(null);
  const kept = useRef<Encoded | null>(null);
  const setResult = (r: Encoded): void => {
    kept.current = r;
    setResultState(r);
  };
  const [preview, setPreview] = useState<string | null>(null);
  const [working, setWorking] = useState(true);
  const [progress, setProgress] = useState<number | null>(openWithCutout ? 0 : null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const generation = useRef(0);
  const source = useRef<ImageBitmap | null>(null);
  const cutoutBitmap = useRef<ImageBitmap | null>(null);
  const previewUrl = useRef<string | null>(null);

  const process = async (bitmap: ImageBitmap, withCutout: boolean, fmt: Format): Promise<void> => {
    const gen = ++generation.current;
    const current = (): boolean => gen === generation.current;
    setWorking(true);
    setError(null);
    setSaved(null);
    setProgress(withCutout && !cutoutBitmap.current ? 0 : null);
    try {
      let input = bitmap;
      if (withCutout) {
        if (!cutoutBitmap.current) {
          const { removeBackground } = await import('./model');
          const png = await encode(scaledCanvas(bitmap), 'png');
          const cut = await removeBackground(png, (p) => current() && setProgress(p));
          if (!current()) {
            cut.close();
            return;
          }
          cutoutBitmap.current = cut;
        }
        input = cutoutBitmap.current;
        setProgress(null);
      }
      const out = await exportAll(scaledCanvas(input), fmt);
      if (!current()) return;
      setEstimates(out.estimates);
      setResult({ blob: out.result, format: fmt, cutout: withCutout });
      const url = URL.createObjectURL(out.result);
      if (previewUrl.current) URL.revokeObjectURL(previewUrl.current);
      previewUrl.current = url;
      setPreview(url);
    } catch (err) {
      if (!current()) return;
      console.error(err);
      setProgress(null);
      if (withCutout) {
        setCutout(false);
        // Back to the result the card still holds, so the chosen format is the one it downloads as.
        if (kept.current) setFormat(kept.current.format);
      }
      setError(failureText(err, withCutout));
    } finally {
      if (current()) setWorking(false);
    }
  };

  // Load the source once per card; closing the card closes its bitmaps.
  useEffect(() => {
    const gen = ++generation.current;
    loadSource(file, object).then(
      (bitmap) => {
        if (gen !== generation.current) return bitmap.close();
        source.current?.close();
        source.current = bitmap;
        void process(bitmap, openWithCutout, chosen.current);
      },
      (err: unknown) => {
        if (gen !== generation.current) return;
        setWorking(false);
        setError(failureText(err, openWithCutout));
      },
    );
    return () => {
      // Raising the counter on close drops whatever work is still running.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      generation.current++;
      source.current?.close();
      cutoutBitmap.current?.close();
      source.current = null;
      cutoutBitmap.current = null;
      if (previewUrl.current) URL.revokeObjectURL(previewUrl.current);
      previewUrl.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const chooseFormat = (f: Format): void => {
    if (cutout && (f === 'jpeg' || f === 'pdf')) return;
    const same = f === format;
    setFormat(f);
    if (!source.current || same) return;
    void process(source.current, cutout, f);
  };

  const toggleCutout = (): void => {
    const next = !cutout;
    let f = format;
    if (next && (f === 'jpeg' || f === 'pdf')) f = 'png';
    setCutout(next);
    setFormat(f);
    if (source.current) void process(source.current, next, f);
  };

  // Named from the result itself: after a failed cutout the card keeps the earlier result, whose
  // format may differ from the one last chosen.
  const name = result ? exportName(file.name, result.format, result.cutout) : null;
  const ready = result != null && !working;

  // "Saved" and its notice follow the host's answer and name the file as it was saved; a failure
  // shows its sentence here and, from the root view, as a notice. Until the answer the card says
  // it is saving, with no word left from an earlier save.
  const download = (): void => {
    if (!result || !name || saving) return;
    setSaving(true);
    setSaved(null);
    setError(null);
    void saveDownload(result.blob, name).then((outcome) => {
      setSaving(false);
      if (outcome.saved) {
        holders.notices.push({ app: 'File Tray', body: `Saved ${outcome.name}`, color: '#30d158' });
        setError(null);
        setSaved(outcome.name);
      } else {
        setSaved(null);
        setError(outcome.message);
      }
    });
  };

  const working0 = working && !estimates;
  return (
    <section className="export-card" aria-label={`Edit ${file.name}`}>
      <div className="export-head">
        <span>{`Edit ${file.name}`}</span>
        <button type="button" className="shelf-text-btn" onClick={onClose}>Close</button>
      </div>
      <div className="export-formats">
        {FORMATS.map((f) => {
          const blocked = cutout && (f === 'jpeg' || f === 'pdf');
          return (
            <button
              key={f}
              type="button"
              className={`export-format${f === format ? ' is-active' : ''}`}
              aria-pressed={f === format}
              disabled={blocked}
              title={blocked ? 'A cutout needs PNG or WebP' : f}
              onClick={() => chooseFormat(f)}
            >
              <span>{FORMAT_LABELS[f]}</span>
              <small>{estimates ? sizeLabel(estimates[f]) : working ? '…' : '--'}</small>
            </button>
          );
        })}
      </div>
      <button type="button" className="export-bg" disabled={working0} onClick={toggleCutout}>
        {working && progress != null ? `Removing background… ${progress}%` : cutout ? 'Background removed' : 'Remove background'}
      </button>
      <p className="export-hint">{HINT}</p>
      {preview && format !== 'pdf' ? (
        <img
          className="export-preview"
          src={preview}
          alt=""
          title="Drag the result into another app"
          {...bytesDragProps(() => (ready ? name : null), () => (ready ? result.blob : null))}
        />
      ) : null}
      <button type="button" className="export-download" disabled={!ready || saving} onClick={download}>
        {working ? (progress != null ? `Removing… ${progress}%` : 'Working…') : saving ? 'Saving…' : 'Download'}
      </button>
      {saved ? <div className="export-note">{`Saved ${saved}`}</div> : null}
      {error ? <div className="export-error">{error}</div> : null}
    </section>
  );
}
