// Adding scanned or supplementary material to one case: the files chosen,
// the bar's fields, the write and its status. All of it is kept with its
// case, so a write that ends after the user moved to another case shows its
// status, and the files it could not put in, when the case is shown again.
import { useCallback } from "react";
import { answerKey, failureText, UNKNOWN_ERROR, useKeyedState } from "../app";
import { backfillApply } from "../app/api";
import { openDialog } from "../app/bridge";
import { backfillResultOf } from "./backfillResults";
import { addRows, addStatus, sameNameRefusal } from "./documentRules";

export const ADD_MATERIAL_TITLE = "选择要放入本案的材料（盖章扫描件/补充文书，可多选）…";
const MATERIAL_FILTERS = [{ name: "材料文件", extensions: ["pdf", "png", "jpg", "jpeg", "docx"] }];

export type Status = { ok: boolean; text: string } | null;

export interface AddState {
  open: boolean;
  files: string[];
  type: string;
  proof: string;
  replace: boolean;
  adding: boolean;
  status: Status;
}

const NONE: AddState = { open: false, files: [], type: "其他", proof: "", replace: false, adding: false, status: null };

export function useMaterialAdd(batch: string, partyId: string, onAdded: () => void) {
  const [add, setAdd] = useKeyedState<AddState>(answerKey("material-add", batch, partyId), NONE);
  const put = useCallback((change: Partial<AddState>) => setAdd((old) => ({ ...old, ...change })), [setAdd]);

  const choose = async () => {
    try {
      const chosen = await openDialog({ multiple: true, title: ADD_MATERIAL_TITLE, filters: MATERIAL_FILTERS });
      if (chosen === null) return;
      const list = Array.isArray(chosen) ? chosen : [chosen];
      if (list.length === 0) return;
      setAdd((old) => ({ ...old, files: [...new Set([...old.files, ...list])], open: true, status: null }));
    } catch (e) {
      put({ status: { ok: false, text: failureText(e) } });
    }
  };

  const putIn = async () => {
    const { files, type, proof, replace } = add;
    if (files.length === 0) return;
    const rows = addRows(files, partyId, type, proof, replace);
    const refused = sameNameRefusal(rows);
    if (refused !== null) {
      put({ status: { ok: false, text: refused } });
      return;
    }
    put({ adding: true, status: null });
    try {
      const r = backfillResultOf(await backfillApply(batch, JSON.stringify(rows)));
      const status = r ? addStatus(r) : { ok: false, text: UNKNOWN_ERROR };
      if (r && r.applied > 0) {
        const failed = new Set(r.errors.map((e) => e.file));
        const left = files.filter((f) => failed.has(f));
        put(
          left.length === 0 ? { status, files: [], open: false, proof: "", replace: false } : { status, files: left },
        );
        onAdded();
      } else {
        put({ status });
      }
    } catch (e) {
      put({ status: { ok: false, text: failureText(e) } });
    }
    put({ adding: false });
  };

  return { add, put, choose, putIn };
}
