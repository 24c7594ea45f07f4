// The tray tools the modules page lists, and the record a change stores.
import { TRAY_ORDER, type ToolId } from '../../lib/navigation';

/** Tools that live in the title bar or the panel itself, never in the tray list. */
const FIXED_TOOLS = new Set<string>(['clock', 'emoji', 'camera', 'devices', 'settings']);
export const FAVORITES_MAX = 6;

/** The listed tools in tray order: stored order first, the rest in their default place. */
export function moduleList(moduleOrder: string[]): ToolId[] {
  const rank = (id: ToolId, pos: number): number => {
    const i = moduleOrder.indexOf(id);
    return i >= 0 ? i : 1000 + pos;
  };
  return TRAY_ORDER.map((id, pos) => ({ id, key: rank(id, pos) }))
    .filter(({ id }) => !FIXED_TOOLS.has(id))
    .sort((a, b) => a.key - b.key)
    .map(({ id }) => id);
}

export interface ModulesRecord {
  moduleOrder: string[];
  moduleHidden: string[];
  favorites: string[];
}

export function setShown(list: ToolId[], hidden: string[], favorites: string[], id: ToolId, shown: boolean): ModulesRecord {
  const nextHidden = shown ? hidden.filter((h) => h !== id) : [...hidden.filter((h) => h !== id), id];
  const nextFavorites = shown ? favorites : favorites.filter((f) => f !== id);
  return { moduleOrder: [...list], moduleHidden: nextHidden, favorites: nextFavorites.slice(0, FAVORITES_MAX) };
}

/** Moves the dragged tool to the place of the row it was dropped on. */
export function moveTool(list: ToolId[], dragged: ToolId, target: ToolId): ToolId[] {
  const from = list.indexOf(dragged);
  const to = list.indexOf(target);
  if (from < 0 || to < 0 || from === to) return list;
  const next = [...list];
  next.splice(from, 1);
  next.splice(to, 0, dragged);
  return next;
}
