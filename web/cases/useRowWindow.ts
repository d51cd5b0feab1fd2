import { useLayoutEffect, useState, type RefObject } from "react";

export const ROW_HEIGHT = 32;
/** Rows are added and dropped this many at a time, with at least this many
 *  drawn beyond each edge of the box: most scroll steps then stay within the
 *  rows drawn and draw nothing. In the window, 32 rows swapped every 32
 *  rows scrolled kept the frames nearer the idle rate than 8 every 8. */
export const ROW_CHUNK = 32;
// What the box is taken to show before it has been measured (and in a page without layout).
const UNMEASURED_HEIGHT = 720;

interface Span {
  /** The first row drawn. */
  top: number;
  /** One past the last row drawn, before the row count caps it. */
  end: number;
}

function spanOf(scrollTop: number, height: number): Span {
  const first = Math.floor(scrollTop / ROW_HEIGHT);
  const last = Math.ceil((scrollTop + height) / ROW_HEIGHT);
  return {
    top: Math.max(0, (Math.floor(first / ROW_CHUNK) - 1) * ROW_CHUNK),
    end: (Math.ceil(last / ROW_CHUNK) + 1) * ROW_CHUNK,
  };
}

function measured(el: HTMLElement): (old: Span) => Span {
  const next = spanOf(el.scrollTop, el.clientHeight || UNMEASURED_HEIGHT);
  // A scroll within the rows already drawn changes nothing to draw.
  return (old) => (old.top === next.top && old.end === next.end ? old : next);
}

/** Which rows of a fixed-height list are on screen: only those (and a few
 *  around them) are drawn, so a batch of thousands draws as fast as a small one. */
export function useRowWindow(box: RefObject<HTMLElement | null>, rows: number) {
  // The first draw is one chunk, more than a box shows; the rows beyond its
  // edge come with its first measure, in a task of their own.
  const [span, setSpan] = useState<Span>({ top: 0, end: ROW_CHUNK });

  const measure = () => {
    const el = box.current;
    if (el) setSpan(measured(el));
  };

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setSpan(measured(el)));
    observer.observe(el);
    return () => observer.disconnect();
  }, [box]);

  const last = Math.min(rows, span.end);
  const first = Math.min(span.top, last);
  return { first, last, onScroll: measure, top: first * ROW_HEIGHT, height: rows * ROW_HEIGHT };
}
