import { PageContent } from './pages';
import { ErrorBoundary } from './ErrorBoundary';
import { UpdateBar } from './UpdateBar';
import { usePanel } from '../PanelContext';

export function PanelNotices() {
  const { update, holders } = usePanel();
  const toast = holders.notices.toast;
  return (
    <>
      {update.offer ? <UpdateBar offer={update.offer} onHide={() => update.hide(update.offer!.version)} /> : null}
      {toast ? (
        <div className="panel-toast" role="status">
          <b>{toast.app}</b> {toast.body}
        </div>
      ) : null}
    </>
  );
}

export function PagePane({ page }: { page: string }) {
  const { navigation } = usePanel();
  const widget = navigation.nav.tab === 'widgets';
  return (
    <div key={page} className="tool-pane" data-page={page}>
      <ErrorBoundary key={page}>
        {widget ? (
          <div className="widgets">
            <div key={page} className="tool-pane widgets-pane">
              <PageContent page={page} />
            </div>
          </div>
        ) : (
          <PageContent page={page} />
        )}
      </ErrorBoundary>
    </div>
  );
}
