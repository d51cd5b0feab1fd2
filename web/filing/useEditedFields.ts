import { useCallback, useRef, useState } from "react";

/** The fields of a settings form that reads are filled from. A read fills
 *  every field but those typed into since it was asked for, so a read that
 *  lands late never takes back what the user is typing. */
export function useEditedFields<T extends object>(initial: T) {
  const [fields, setFields] = useState(initial);
  // How many times each field has been typed into.
  const edits = useRef(new Map<keyof T, number>());

  const edit = useCallback((change: Partial<T>) => {
    for (const name of Object.keys(change) as (keyof T)[]) {
      edits.current.set(name, (edits.current.get(name) ?? 0) + 1);
    }
    setFields((f) => ({ ...f, ...change }));
  }, []);

  /** Call as a read is asked for; give its answer to the function it returns. */
  const startRead = useCallback(() => {
    const asked = new Map(edits.current);
    return (read: T) => {
      const typed = (Object.keys(read) as (keyof T)[]).filter(
        (name) => (edits.current.get(name) ?? 0) !== (asked.get(name) ?? 0),
      );
      setFields((f) => {
        const next = { ...read };
        for (const name of typed) next[name] = f[name];
        return next;
      });
    };
  }, []);

  return { fields, edit, startRead };
}
