import { ArrowDown, ArrowUp, BatteryMedium, Lock, LockOpen, Settings, X } from 'lucide-react';
import { rateShort } from '../../lib/format';
import { pageTitle, trayIdOf } from '../../lib/navigation';
import { SensorLights } from '../collapsed/CollapsedView';
import { QuickStrip } from '../../pages/controls/QuickStrip';
import { TOOL_ICONS } from '../icons';
import { RateFigure } from '../widgets/widgets';
import { usePanel, usePanelSystem } from '../PanelContext';

export function TitleBar() {
  const { navigation, settings, dismiss } = usePanel();
  const { stats, sensors } = usePanelSystem();
  const Icon = TOOL_ICONS[trayIdOf(navigation.page)];
  const locked = settings.settings.lockPosition;
  const down = rateShort(stats.downBps);
  const up = rateShort(stats.upBps);
  return (
    <div className="panel-chrome">
      <div className="chrome-title">
        <Icon size={16} aria-hidden="true" data-tint={trayIdOf(navigation.page)} />
        <span className="chrome-title-text">{pageTitle(navigation.nav)}</span>
      </div>
      <div className="chrome-quick"><QuickStrip /></div>
      <div className="chrome-actions">
        <span className="chrome-rates" role="group" aria-label={`Download ${down}, upload ${up}`} title={`Download ${down}, upload ${up}`}>
          <span className="chrome-rate"><ArrowDown size={11} aria-hidden="true" /><RateFigure text={down} /></span>
          <span className="chrome-rate"><ArrowUp size={11} aria-hidden="true" /><RateFigure text={up} /></span>
        </span>
        <SensorLights sensors={sensors} />
        {stats.battery != null ? (
          <span className="chrome-battery">
            <BatteryMedium size={14} aria-hidden="true" />
            {Math.round(stats.battery)}%
          </span>
        ) : null}
        <button type="button" className="chrome-btn" data-tint="settings" aria-label="Settings" title="Settings" onClick={() => navigation.go('settings')}>
          <Settings size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="chrome-btn"
          data-tint="pin"
          aria-label={locked ? 'Unlock position' : 'Lock position'}
          title={locked ? 'Unlock position' : 'Lock position'}
          aria-pressed={locked}
          onClick={() => settings.update({ lockPosition: !locked })}
        >
          {locked ? <Lock size={15} aria-hidden="true" /> : <LockOpen size={15} aria-hidden="true" />}
        </button>
        <button type="button" className="chrome-btn" data-tint="close" aria-label="Close panel" title="Close" onClick={dismiss}>
          <X size={15} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
