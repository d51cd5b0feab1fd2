import { useCallback, useState } from "react";

/** Which one of the layout's dialogs is open (at most one at a time). */
export function useOpenDialog<Name extends string>() {
  const [open, setOpen] = useState<Name | null>(null);
  const opener = useCallback((name: Name) => () => setOpen(name), []);
  const close = useCallback(() => setOpen(null), []);
  return { isOpen: (name: Name) => open === name, opener, close };
}
