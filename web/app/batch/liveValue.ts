import { useSyncExternalStore } from "react";

/** A value of the batch provider that changes many times a second during a
 *  run (the pipeline's progress, the step counts per case) and is read by a
 *  few small views. They subscribe to it alone: a change draws them, not the
 *  whole page below the provider. */
export class LiveValue<T> {
  private listeners = new Set<() => void>();

  constructor(private value: T) {}

  readonly get = (): T => this.value;

  set(value: T): void {
    if (Object.is(value, this.value)) return;
    this.value = value;
    for (const listener of [...this.listeners]) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

/** What `live` holds now, `pick`ed; the component draws again when that changes. */
export function useLiveValue<T, R = T>(live: LiveValue<T>, pick: (value: T) => R = (v) => v as unknown as R): R {
  const read = () => pick(live.get());
  return useSyncExternalStore(live.subscribe, read, read);
}
