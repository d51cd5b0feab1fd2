import { useLayoutEffect, useRef, type RefObject } from "react";

/** A ref that holds the value of the latest render, for handlers and effects
 *  that must not restart when it changes. Updated before any passive effect runs. */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
