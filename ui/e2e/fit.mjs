// What in the open panel does not fit its place, read from the page's own layout. Runs in the page:
// in Chromium through Playwright and in the real program's WebKitGTK (tests/e2e/shell_walk.py reads
// this file and evaluates the function there), so it uses nothing but the DOM.
//
// A fault is one of:
// - text cut off by a box that clips it without an ellipsis, or ellipsized down to nothing;
// - text that wraps onto another line where one line is meant (running text is listed in
//   MULTI_LINE); text clamped to N lines that shows more;
// - text or a part (a ring, a button) that runs outside the card or the clipping box it sits in,
//   or sideways out of a scrolling box;
// - a list box whose chosen option runs under its chevron;
// - text or a part under a scroll bar that is drawn over the content (overlay scroll bars).

/**
 * Returns one sentence per fault, for the panel's open layer. `overlayBars`: whether the engine draws
 * scroll bars over the content when the page does not style them (WebKitGTK does; headless
 * Chromium draws none at all, so nothing lies under one there).
 */
export function fitFaults({ overlayBars = true } = {}) {
  // Running text, meant to wrap: paragraphs and notices, the notes under settings, event titles, the
  // empty states and hints, the clipboard's two-line previews and the sentences of two buttons.
  const MULTI_LINE = [
    'p', 'textarea', '.panel-empty', '.panel-toast', '.update-text', '.settings-note', '.link-help-text',
    '.cal-row-title', '.cal-nothing', '.cal-manage', '.clip-text', '.shelf-drop-hint', '.camera-failure span',
  ].join(', ');
  // A scroll bar drawn over the content covers this much of the scrolling box's right edge.
  const OVERLAY_BAR_PX = 8;
  const SLACK = 1;

  const root = document.querySelector('.layer-expanded');
  if (!root) return ['no open panel'];
  const styles = new Map();
  const style = (el) => {
    let s = styles.get(el);
    if (!s) styles.set(el, (s = getComputedStyle(el)));
    return s;
  };
  const shown = (el) => el.getClientRects().length > 0 && style(el).visibility !== 'hidden' && !el.closest('.sr-only');
  const words = (text) => text.replace(/\s+/g, ' ').trim();
  const what = (el) => {
    const cls = typeof el.className === 'string' ? el.className.split(' ').filter(Boolean)[0] : '';
    const label = el.getAttribute('aria-label') || words(el.textContent).slice(0, 40);
    return `${el.tagName.toLowerCase()}${cls ? `.${cls}` : ''}${label ? ` "${label}"` : ''}`;
  };
  /** The padding box: what a clipping box shows of its content (without a classic scroll bar). */
  const inner = (el) => {
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  };
  const clips = (v) => v !== 'visible';
  const scrolls = (v) => v === 'auto' || v === 'scroll';
  const painted = (s) => {
    const bg = s.backgroundColor;
    const solid = bg && bg !== 'transparent' && !/rgba\([^)]*,\s*0\)$/.test(bg);
    const border = ['Top', 'Right', 'Bottom', 'Left'].some((side) => parseFloat(s[`border${side}Width`]) > 0
      && !/rgba\([^)]*,\s*0\)$/.test(s[`border${side}Color`]) && s[`border${side}Color`] !== 'transparent');
    return solid || s.backgroundImage !== 'none' || border;
  };
  // A scrolling box whose bar is drawn over its content (no room is taken for it) and that has
  // something to scroll: the band of its right edge under the bar.
  const overlayBand = (el) => {
    if (!overlayBars) return null;
    const s = style(el);
    if (!scrolls(s.overflowY) || el.scrollHeight <= el.clientHeight + 1) return null;
    const taken = el.offsetWidth - el.clientWidth - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth);
    if (taken > 0.5) return null;
    const box = inner(el);
    return { left: box.right - OVERLAY_BAR_PX, right: box.right };
  };
  // A box that lays its children out in one row and scrolls is a strip, meant to scroll sideways
  // (the weather's hours); any other box that scrolls sideways has content too wide for it.
  const strip = (el) => {
    const s = style(el);
    return /flex/.test(s.display) && s.flexDirection === 'row' && s.flexWrap === 'nowrap';
  };
  const blockOf = (node) => {
    let el = node.parentElement;
    while (el && el !== root && ['inline', 'contents'].includes(style(el).display)) el = el.parentElement;
    return el;
  };
  const lineTops = (rects) => {
    const tops = [];
    for (const r of [...rects].sort((a, b) => a.top - b.top)) {
      if (!tops.length || r.top - tops[tops.length - 1].top > r.height / 2) tops.push(r);
    }
    return tops;
  };

  const faults = new Set();
  const byBlock = new Map();

  // Text.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = words(node.data);
    const parent = node.parentElement;
    if (!text || !parent || parent.closest('svg, select, option, .sr-only') || !shown(parent)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5);
    if (!rects.length) continue;
    const block = blockOf(node);
    if (!byBlock.has(block)) byBlock.set(block, []);
    byBlock.get(block).push(...rects);

    // Clamped to N lines: at most N show.
    const clamp = [...ancestors(parent)].find((el) => {
      const v = style(el).webkitLineClamp;
      return v && v !== 'none';
    });
    if (clamp) {
      const n = parseInt(style(clamp).webkitLineClamp, 10);
      const box = inner(clamp);
      const seen = lineTops(rects).filter((r) => r.top >= box.top - SLACK && r.bottom <= box.bottom + SLACK).length;
      if (seen > n) faults.add(`"${text.slice(0, 40)}" shows ${seen} lines in ${what(clamp)}, which keeps to ${n}`);
    }

    // Each line's box against the boxes around it, innermost first; what a box cuts off is not
    // held against the boxes outside it.
    let box = union(rects);
    for (const el of ancestors(parent)) {
      const s = style(el);
      const r = el.getBoundingClientRect();
      const band = overlayBand(el);
      if (band && box.right > band.left + SLACK && box.left < band.right) {
        faults.add(`"${text.slice(0, 40)}" runs under the scroll bar of ${what(el)}`);
        break;
      }
      if (clips(s.overflowX)) {
        const b = inner(el);
        if (box.left < b.left - SLACK || box.right > b.right + SLACK) {
          if (scrolls(s.overflowX)) {
            if (!strip(el)) {
              faults.add(`"${text.slice(0, 40)}" runs sideways out of ${what(el)}`);
              break;
            }
            box = { ...box, left: Math.max(box.left, b.left), right: Math.min(box.right, b.right) };
            continue;
          }
          const ellipsis = el === block && s.textOverflow === 'ellipsis';
          if (!ellipsis) {
            faults.add(`"${text.slice(0, 40)}" is cut by ${what(el)} without an ellipsis`);
            break;
          }
          // An ellipsis that leaves less than two letters of the text is the text gone.
          const least = Math.min(box.right - box.left, 2.2 * parseFloat(s.fontSize));
          if (b.right - b.left < least) {
            faults.add(`"${text.slice(0, 40)}" is ellipsized to ${Math.round(b.right - b.left)} px by ${what(el)}`);
            break;
          }
          box = { ...box, left: Math.max(box.left, b.left), right: Math.min(box.right, b.right) };
        }
      }
      if (clips(s.overflowY) && !scrolls(s.overflowY)) {
        const b = inner(el);
        const lines = lineTops(rects);
        const cut = lines.some((l) => {
          const tol = Math.max(SLACK, l.height / 4);
          const partly = l.bottom > b.top && l.top < b.bottom;
          return partly && (l.top < b.top - tol || l.bottom > b.bottom + tol);
        });
        if (cut && !(s.webkitLineClamp && s.webkitLineClamp !== 'none')) {
          faults.add(`"${text.slice(0, 40)}" is cut at its top or bottom by ${what(el)}`);
          break;
        }
        box = { ...box, top: Math.max(box.top, b.top), bottom: Math.min(box.bottom, b.bottom) };
      } else if (painted(s) && el !== root) {
        const tol = Math.max(SLACK, (box.bottom - box.top) / 4 / Math.max(1, lineTops(rects).length));
        if (box.left < r.left - SLACK || box.right > r.right + SLACK || box.top < r.top - tol || box.bottom > r.bottom + tol) {
          faults.add(`"${text.slice(0, 40)}" runs outside ${what(el)}`);
          break;
        }
      }
    }
  }

  // A label, title or figure is one line: its text does not wrap, also not between its parts.
  for (const [block, rects] of byBlock) {
    if (!block || block.closest(MULTI_LINE)) continue;
    const lines = lineTops(rects).length;
    if (lines > 1) faults.add(`${what(block)} wraps onto ${lines} lines`);
  }

  // Parts: every drawn element against the cards and clipping boxes around it.
  for (const el of root.querySelectorAll('*')) {
    if (el.closest('svg') !== null && el.tagName.toLowerCase() !== 'svg') continue;
    if (!shown(el) || el.closest('.sr-only')) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    if (['absolute', 'fixed'].includes(style(el).position) && style(el).zIndex !== 'auto') continue; // a popup
    // A part placed by coordinates (a slider's knob, a badge) may stand over its box's edge on purpose.
    const placed = ['absolute', 'fixed'].includes(style(el).position);
    for (const box of ancestors(el.parentElement)) {
      const s = style(box);
      const b = box.getBoundingClientRect();
      const band = overlayBand(box);
      if (band && r.right > band.left + SLACK && r.left < band.right && r.right <= band.right + SLACK) {
        faults.add(`${what(el)} runs under the scroll bar of ${what(box)}`);
        break;
      }
      const bi = inner(box);
      if (clips(s.overflowX) && !(scrolls(s.overflowX) && strip(box)) && (r.left < bi.left - SLACK || r.right > bi.right + SLACK)) {
        faults.add(`${what(el)} is cut by ${what(box)}${scrolls(s.overflowX) ? ' (it scrolls sideways)' : ''}`);
        break;
      }
      if (clips(s.overflowX) || clips(s.overflowY)) break; // what lies beyond is judged against this box
      if (!placed && painted(s) && box !== root && (r.left < b.left - SLACK || r.right > b.right + SLACK
        || r.top < b.top - SLACK || r.bottom > b.bottom + SLACK)) {
        faults.add(`${what(el)} runs outside ${what(box)}`);
        break;
      }
    }
  }

  // A list box shows its chosen option whole, clear of the chevron its right padding leaves room for.
  const canvas = document.createElement('canvas').getContext('2d');
  for (const select of root.querySelectorAll('select')) {
    if (!shown(select)) continue;
    const s = style(select);
    const option = select.options[select.selectedIndex];
    if (!option) continue;
    canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const need = canvas.measureText(option.text).width;
    const room = select.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    if (need > room + SLACK) faults.add(`${what(select)} shows "${option.text}" under its chevron (${Math.round(need)} px in ${Math.round(room)})`);
  }

  return [...faults];

  function* ancestors(el) {
    for (let a = el; a && a !== root.parentElement; a = a.parentElement) yield a;
  }
  function union(rects) {
    return rects.reduce((u, r) => ({
      left: Math.min(u.left, r.left), top: Math.min(u.top, r.top), right: Math.max(u.right, r.right), bottom: Math.max(u.bottom, r.bottom),
    }), { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity });
  }
}
