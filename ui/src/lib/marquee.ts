/** Seconds of one scroll cycle, or null when the text fits (then it is cut with an ellipsis). */
export function marqueeDuration(overflow: number): number | null {
  if (!(overflow > 8)) return null;
  return Math.max(4.5, overflow / 26);
}
