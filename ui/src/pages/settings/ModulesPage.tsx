import { useState } from 'react';
import { usePanel } from '../../components/PanelContext';
import { TOOL_ICONS } from '../../components/icons';
import { TOOL_LABELS, type ToolId } from '../../lib/navigation';
import { Switch, SettingsFrame } from './controls';
import { FAVORITES_MAX, moduleList, moveTool, setShown } from './modules';

export default function ModulesPage() {
  const { settings: s, update } = usePanel().settings;
  const [dragged, setDragged] = useState<ToolId | null>(null);
  const list = moduleList(s.moduleOrder);
  const hidden = new Set(s.moduleHidden);
  return (
    <SettingsFrame page="modules" tool>
      <p className="settings-text">Drag to reorder. Hidden tools leave the bottom bar.</p>
      {list.map((id) => {
        const Icon = TOOL_ICONS[id];
        const label = TOOL_LABELS[id];
        const shown = !hidden.has(id);
        return (
          <div
            key={id}
            className="module-row"
            draggable
            data-tool={id}
            onDragStart={(e) => {
              setDragged(id);
              e.dataTransfer.effectAllowed = 'move';
            }}
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              if (!dragged) return;
              update({
                moduleOrder: moveTool(list, dragged, id),
                moduleHidden: s.moduleHidden,
                favorites: s.favorites.slice(0, FAVORITES_MAX),
              });
              setDragged(null);
            }}
            onDragEnd={() => setDragged(null)}
          >
            <Icon size={15} aria-hidden="true" data-tint={id} />
            <span className="module-label">{label}</span>
            <Switch name={`${shown ? 'Hide' : 'Show'} ${label}`} checked={shown}
              onChange={(on) => update(setShown(list, s.moduleHidden, s.favorites, id, on))} />
          </div>
        );
      })}
    </SettingsFrame>
  );
}
