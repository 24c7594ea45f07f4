import type { UpdateInfo } from '../bridge/commands';

export const APP_VERSION = '0.1.0';
export const UPDATE_CHECK_MS = 3_600_000;

export const PREVIEW_OFFER: UpdateInfo = {
  current: '0.1.0',
  available: true,
  version: '9.9.9',
  notes: 'Bug fixes',
  url: 'https://quorvel.app/download/QuorvelSetup.exe',
  channel: 'website',
};

/** The offer shown to the user, or null (none, not newer, or hidden by the user). */
export function shownOffer(info: UpdateInfo | null, hiddenVersion: string | null): UpdateInfo | null {
  if (!info || info.available !== true) return null;
  return info.version === hiddenVersion ? null : info;
}

export const currentVersion = (info: UpdateInfo | null): string => info?.current || APP_VERSION;
export const updateChannel = (info: UpdateInfo | null): string => info?.channel || 'website';

export const isWebAddress = (url: string): boolean => /^https?:\/\//i.test(url);
