import { invokeSafe, openFromPage, type UpdateInfo } from '../../bridge/bridge';
import { isWebAddress } from '../../lib/update';

/**
 * Opens the download address through the host, or in the page when the host
 * refuses. The address comes from a downloaded manifest, so only web
 * addresses are ever opened (never javascript:, file: or data:).
 */
export async function openDownload(url: string): Promise<void> {
  if (!isWebAddress(url)) return;
  const ok = await invokeSafe('open_url', { url });
  if (!ok) openFromPage(url);
}

export function UpdateBar({ offer, onHide }: { offer: UpdateInfo; onHide: () => void }) {
  return (
    <div className="update-bar" role="status">
      <span className="update-text">
        <b>{`Version ${offer.version} is ready`}</b>{' '}
        {offer.notes || 'Download the installer to update Quorvel.'}
      </span>
      <button type="button" className="update-download" onClick={() => void openDownload(offer.url)}>Download</button>
      <button type="button" className="update-hide" onClick={onHide}>Hide</button>
    </div>
  );
}
