// Dragging a row's text out into another application. The host is told the
// drag is under way so that its window stays clickable until the drop.
import type { DragEvent } from 'react';
import { invokeSafe } from '../../bridge/bridge';

/** The address to offer as a link when the text is one web address, else null. */
export function dragLink(text: string): string | null {
  const t = text.trim();
  if (!t || /\s/.test(t)) return null;
  if (/^https?:\/\//i.test(t)) return t;
  if (/^www\./i.test(t)) return `https://${t}`;
  return null;
}

export function textDragProps(text: string) {
  return {
    draggable: true,
    onDragStart: (e: DragEvent<HTMLElement>) => {
      e.dataTransfer.setData('text/plain', text);
      const link = dragLink(text);
      if (link) e.dataTransfer.setData('text/uri-list', link);
      e.dataTransfer.effectAllowed = 'copy';
      void invokeSafe('drag_out_state', { active: true });
    },
    onDragEnd: () => void invokeSafe('drag_out_state', { active: false }),
  };
}
