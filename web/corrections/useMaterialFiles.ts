// What the materials view does to the case's files in place: the upload
// flags and opening a file, with the error line of both, kept with the case.
import { answerKey, failureText, useKeyedState } from "../app";
import { materialSetUploadFlag, openCaseFile } from "../app/api";
import { fileKey, type ListRow } from "./documentRules";

interface FilesState {
  flagging: boolean;
  error: string;
}

const NONE: FilesState = { flagging: false, error: "" };

export function useMaterialFiles(batch: string, partyId: string, onFlagged: () => void) {
  const [state, setState] = useKeyedState<FilesState>(answerKey("material-files", batch, partyId), NONE);
  const put = (change: Partial<FilesState>) => setState((old) => ({ ...old, ...change }));

  /** Flags the rows to stay local (`off` false) or to be uploaded again (`off` true). */
  const setFlags = async (targets: readonly ListRow[], off: boolean) => {
    if (targets.length === 0) return;
    put({ flagging: true, error: "" });
    try {
      await materialSetUploadFlag(batch, partyId, targets.map(fileKey), off);
      onFlagged();
    } catch (e) {
      put({ error: failureText(e) });
    }
    put({ flagging: false });
  };

  const open = async (row: ListRow) => {
    put({ error: "" });
    try {
      await openCaseFile(batch, partyId, fileKey(row));
    } catch (e) {
      put({ error: failureText(e) });
    }
  };

  return { flagging: state.flagging, error: state.error, setFlags, open };
}
