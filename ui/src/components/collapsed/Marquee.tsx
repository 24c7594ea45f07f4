import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { marqueeDuration } from '../../lib/marquee';

/** One line that scrolls when it overflows its box by more than 8 px, else is cut with an ellipsis. */
export function Marquee({ text, className = '' }: { text: string; className?: string }) {
  const box = useRef<HTMLSpanElement>(null);
  const inner = useRef<HTMLSpanElement>(null);
  const [overflow, setOverflow] = useState(0);
  useLayoutEffect(() => {
    const b = box.current;
    const i = inner.current;
    if (!b || !i) return;
    const measure = (): void => setOverflow(i.scrollWidth - b.clientWidth);
    measure();
    // Measured again when the box's size changes, as when a sleeping layer wakes.
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(b);
    return () => observer.disconnect();
  }, [text]);
  const duration = marqueeDuration(overflow);
  const style = duration
    ? ({ '--marquee-shift': `-${overflow}px`, '--marquee-duration': `${duration}s` } as CSSProperties)
    : undefined;
  return (
    <span ref={box} className={`marquee ${duration ? 'is-scrolling' : ''} ${className}`.trim()} style={style} title={text}>
      <span ref={inner} className="marquee-inner">{text}</span>
    </span>
  );
}
