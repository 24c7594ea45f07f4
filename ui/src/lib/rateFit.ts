// How a short-rate figure ("0", "12K", "1088M", "14920M") keeps to a slot of fixed width.

/**
 * Characters a rate slot holds at full size: five figures and a unit letter ("99999M", just under
 * 100 Gbps), which is also wider than "100.0M" and "1000K", the longest below 1 Gbps.
 */
export const RATE_SLOT_CHARS = 6;

/**
 * The font scale of a figure in its slot: 1 up to RATE_SLOT_CHARS characters, then in proportion.
 * Figures are tabular digits and one unit letter wider than a digit, so n digits and the letter
 * scaled by RATE_SLOT_CHARS / (n + 1) are never wider than five digits and the letter.
 */
export function rateFigureScale(text: string): number {
  return text.length <= RATE_SLOT_CHARS ? 1 : RATE_SLOT_CHARS / text.length;
}
