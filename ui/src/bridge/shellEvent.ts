// Loaded on the first event subscription (a separate small script asset).
import { hostBridge } from './host';

export function listen(event: string, callback: (payload: unknown) => void): () => void {
  return hostBridge().listen(event, callback);
}
