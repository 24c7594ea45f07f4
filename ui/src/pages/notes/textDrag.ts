// Dragging text out of the notch into another application.
import type { DragEvent } from 'react';
import { invokeSafe } from '../../bridge/bridge';

const LINK = /^(https?:\/\/|www\.)\S+$/i;

/** The drag data of a text: always plain text, and a link when it is nothing but an address. */
export function textDragData(text: string): Record<string, string> {
  const t = text.trim();
  const data: Record<string, string> = { 'text/plain': t };
  if (LINK.test(t)) data['text/uri-list'] = /^www\./i.test(t) ? `https://${t}` : t;
  return data;
}

/** Props that make an element a drag source of `text`. */
export function textDragProps(text: string) {
  return {
    draggable: true,
    onDragStart: (e: DragEvent) => {
      e.dataTransfer.effectAllowed = 'copy';
      for (const [type, value] of Object.entries(textDragData(text))) e.dataTransfer.setData(type, value);
      void invokeSafe('drag_out_state', { active: true });
    },
    onDragEnd: () => void invokeSafe('drag_out_state', { active: false }),
  };
}
