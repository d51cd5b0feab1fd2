import { useLayoutEffect, useState, type RefObject } from "react";

export const ROW_HEIGHT = 32;
const OVERSCAN = 6;
// What the box is taken to show before it has been measured (and in a page without layout).
const UNMEASURED_HEIGHT = 720;

function viewOf(el: HTMLElement) {
  return { top: el.scrollTop, height: el.clientHeight || UNMEASURED_HEIGHT };
}

/** Which rows of a fixed-height list are on screen: only those (and a few
 *  around them) are drawn, so a batch of thousands draws as fast as a small one. */
export function useRowWindow(box: RefObject<HTMLElement | null>, rows: number) {
  const [view, setView] = useState({ top: 0, height: UNMEASURED_HEIGHT });

  const measure = () => {
    const el = box.current;
    if (el) setView(viewOf(el));
  };

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setView(viewOf(el)));
    observer.observe(el);
    return () => observer.disconnect();
  }, [box]);

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const start = Math.min(first, last);
  return { first: start, last, onScroll: measure, before: start * ROW_HEIGHT, after: (rows - last) * ROW_HEIGHT };
}
