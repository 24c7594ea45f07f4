// Outgoing drags of the shelf. The page cancels the browser's own drag and the
// host runs a real one of the files (or of bytes written to a temporary file).
import type { DragEvent } from 'react';
import { inShell, invokeSafe } from '../../bridge/bridge';

export function fileDragProps(paths: string[]) {
  const enabled = inShell && paths.length > 0;
  return {
    draggable: enabled,
    onDragStart: (e: DragEvent<HTMLElement>) => {
      e.preventDefault();
      if (enabled) void invokeSafe('drag_files_out', { paths });
    },
  };
}

/** Standard Base64 of a blob: the part of its data URL after the first comma. */
export function blobBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export function bytesDragProps(name: () => string | null, blob: () => Blob | null) {
  return {
    draggable: inShell,
    onDragStart: (e: DragEvent<HTMLElement>) => {
      e.preventDefault();
      if (!inShell) return;
      const n = name();
      const b = blob();
      if (!n || !b) return;
      void blobBase64(b).then((data) => invokeSafe('drag_bytes_out', { name: n, data }), () => undefined);
    },
  };
}
