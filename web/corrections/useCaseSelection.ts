import { useCallback, useEffect, useMemo } from "react";
import { answerKey, useKeyedState } from "../app";
import { fileKey, keyOf, selectionStands, type ListRow, type Selection } from "./documentRules";

/** The ticked rows: each ticked 序号 with the file that was under it. */
type Picked = ReadonlyMap<string, string>;

const NONE: Picked = new Map();
const EMPTY: Selection = new Set();

/** The ticked rows of one view of one case, by their 序号, kept with the case.
 *  A tick belongs to the file that was under its number when it was made:
 *  once the files under the ticked numbers change (an order rule moved
 *  another file there, a file left the list), the selection is emptied
 *  rather than moved onto other files. `rows` is null while there are none
 *  to compare with. */
export function useCaseSelection(
  view: string,
  batch: string | null,
  partyId: string | null,
  rows: readonly ListRow[] | null,
) {
  const [picked, setPicked] = useKeyedState<Picked>(answerKey("selection", view, batch, partyId), NONE);
  const stands = rows === null || selectionStands(picked, rows);
  useEffect(() => {
    if (!stands) setPicked(NONE);
  }, [stands, setPicked]);
  const selection = useMemo<Selection>(() => (stands ? new Set(picked.keys()) : EMPTY), [picked, stands]);
  const select = useCallback(
    (next: Selection) => {
      const under = new Map((rows ?? []).map((r) => [keyOf(r), fileKey(r)]));
      setPicked(new Map([...next].flatMap((k): [string, string][] => (under.has(k) ? [[k, under.get(k)!]] : []))));
    },
    [rows, setPicked],
  );
  return [selection, select] as const;
}
