// Loaded on the first command call (a separate small script asset).
import { hostBridge } from './host';

export function invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
  return hostBridge().invoke(name, args);
}
