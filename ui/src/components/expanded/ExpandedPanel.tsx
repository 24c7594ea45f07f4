import { Deck } from './Deck';
import { PagePane, PanelNotices } from './PanelParts';
import { TitleBar } from './TitleBar';
import { Tray } from './Tray';
import { usePanel } from '../PanelContext';

function ClassicFrame() {
  const { navigation, tray, settings, side, dock, holders } = usePanel();
  const trayEl = (
    <Tray
      tray={tray}
      page={navigation.page}
      labels={settings.settings.nav === 'labels'}
      vertical={side}
      unread={holders.notices.unread}
      onGo={navigation.go}
    />
  );
  return (
    <div className={`expanded${side ? ' is-row' : ''}`}>
      {side && dock === 'left' ? trayEl : null}
      <div className="expanded-main">
        <TitleBar />
        <div className="expanded-body">
          <PanelNotices />
          <PagePane page={navigation.page} />
        </div>
      </div>
      {side && dock === 'left' ? null : trayEl}
    </div>
  );
}

export default function ExpandedPanel() {
  const { settings } = usePanel();
  return settings.settings.look === 'deck' ? <Deck /> : <ClassicFrame />;
}
