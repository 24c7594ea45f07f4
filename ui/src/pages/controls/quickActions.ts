// The system actions shared by the title-bar strip and the deck's quick settings.
import { invokeSafe } from '../../bridge/bridge';

export type ConfirmAction = 'lock' | 'sleep';

export const STRIP_CONFIRM_MS = 8000;
export const DECK_ARM_MS = 3000;
export const SCREENSHOT_DELAY_MS = 280;

export const CONFIRM_TEXT: Record<ConfirmAction, string> = {
  lock: 'Lock this PC now?',
  sleep: 'Put this PC to sleep now?',
};

/** Runs a quick action; a null reply counts as false. */
export async function quickAction(action: ConfirmAction | 'screenshot'): Promise<boolean> {
  return (await invokeSafe('quick_action', { action })) === true;
}

/** Closes the panel first, so the capture does not show it. */
export function screenshot(dismiss: () => void): void {
  dismiss();
  setTimeout(() => void quickAction('screenshot'), SCREENSHOT_DELAY_MS);
}
