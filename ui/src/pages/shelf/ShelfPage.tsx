import { useRef } from 'react';
import { File as FileIcon, FolderOpen, Image, X } from 'lucide-react';
import { inShell, invokeSafe } from '../../bridge/bridge';
import { usePanel } from '../../components/PanelContext';
import type { TrayFile } from '../../holders/types';
import { ExportCard } from '../bgremove/ExportCard';
import { fileDragProps } from './dragOut';
import { useExportCard, type ExportRequest } from './useExportCard';
import './shelf.css';

function Row({ file, onRemove, onEdit }: { file: TrayFile; onRemove(): void; onEdit?: (req: ExportRequest) => void }) {
  const Icon = file.kind === 'image' ? Image : FileIcon;
  const drag = file.path ? fileDragProps([file.path]) : { draggable: false };
  return (
    <li className={`shelf-row${file.path ? ' is-draggable' : ''}`} title={file.path ? 'Drag into another app' : undefined} {...drag}>
      <Icon size={15} className="shelf-kind" aria-hidden="true" />
      <button
        type="button"
        className="shelf-name"
        title={file.path ?? file.name}
        disabled={!file.path}
        onClick={() => file.path && void invokeSafe('open_url', { url: file.path })}
      >
        {file.name}
      </button>
      {file.kind === 'image' && onEdit ? (
        <>
          <button type="button" className="shelf-text-btn" onClick={() => onEdit({ id: file.id, removeBackground: false })}>Convert</button>
          <button type="button" className="shelf-text-btn" onClick={() => onEdit({ id: file.id, removeBackground: true })}>Remove background</button>
        </>
      ) : null}
      <button type="button" className="shelf-remove" aria-label="Remove file" onClick={onRemove}>
        <X size={13} aria-hidden="true" />
      </button>
    </li>
  );
}

export default function ShelfPage() {
  const { holders, pickFiles } = usePanel();
  const { files, dropping, remove, clear, add, fileFor } = holders.shelf;
  const input = useRef<HTMLInputElement>(null);
  const { card, open: openCard } = useExportCard(files, fileFor, (req, file, close) => (
    <ExportCard key={req.seq} file={file} cutout={req.removeBackground} object={fileFor(file.id)} onClose={close} />
  ));

  const browse = (): void => {
    if (inShell) void pickFiles();
    else input.current?.click();
  };

  const empty = files.length === 0 && !card;
  const title = dropping ? 'Release to stash' : empty ? 'Drop files here' : 'Drop files in, or drag them out into any app';
  return (
    <div className="shelf-page">
      <input
        ref={input}
        type="file"
        multiple
        hidden
        onChange={(e) => {
          const chosen = Array.from(e.target.files ?? []);
          if (chosen.length > 0) add(chosen);
          e.target.value = '';
        }}
      />
      {files.length > 0 ? (
        <div className="shelf-head">
          <span>{`${files.length} stashed`}</span>
          <button type="button" className="shelf-text-btn" onClick={clear}>Clear tray</button>
        </div>
      ) : null}
      <div className={`shelf-drop${empty ? ' is-large' : ''}${dropping ? ' is-dropping' : ''}`} data-no-drag="">
        {empty ? <FolderOpen size={34} className="shelf-drop-icon" aria-hidden="true" /> : null}
        <div className="shelf-drop-title">{title}</div>
        {empty ? <div className="shelf-drop-hint">Stash files for later. Drop a photo to convert it or remove its background.</div> : null}
        <button type="button" className="shelf-browse" onClick={browse}>
          <FolderOpen size={14} aria-hidden="true" /> Browse
        </button>
      </div>
      {card}
      {files.length > 0 ? (
        <ul className="shelf-list">
          {files.map((f) => (
            <Row key={f.id} file={f} onRemove={() => remove(f.id)} onEdit={openCard} />
          ))}
        </ul>
      ) : null}
    </div>
  );
}
