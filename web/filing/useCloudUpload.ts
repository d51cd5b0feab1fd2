// The panel's uploads to the cloud filing channel, for one case or the batch.
// An upload and its result belong to their batch: another batch's panel
// neither shows that result nor waits for that upload.
import { answerKey, failureText, useAnswerStore, useKeyedState } from "../app";
import { runFilingUpload, runFilingUploadBatch } from "../app/api";
import type { LogVariant } from "./panelTexts";
import {
  batchUploadEndLine,
  batchUploadStartLine,
  caseUploadEndLine,
  caseUploadStartLine,
  failedUpload,
  uploadResultOf,
  type UploadResult,
} from "./uploadResults";

export interface CloudUpload {
  uploading: boolean;
  result: UploadResult | null;
  uploadCase: (batch: string, partyId: string) => Promise<void>;
  uploadBatch: (batch: string) => Promise<void>;
}

interface Held {
  uploading: boolean;
  result: UploadResult | null;
}

const NONE: Held = { uploading: false, result: null };
const uploadKey = (batch: string | null) => answerKey("filing-upload", batch);

export function useCloudUpload(batch: string | null, onLog: (text: string, variant: LogVariant) => void): CloudUpload {
  const store = useAnswerStore();
  const [held] = useKeyedState<Held>(uploadKey(batch), NONE);

  const upload = async (
    of: string,
    start: string,
    call: () => Promise<unknown>,
    endLine: (r: UploadResult) => { text: string; variant: LogVariant },
    failureTag: string,
  ) => {
    const key = uploadKey(of);
    const put = (change: Partial<Held>) => store.write<Held>(key, (old) => ({ ...(old ?? NONE), ...change }));
    const release = store.hold(key);
    put({ uploading: true, result: null });
    onLog(start, "default");
    try {
      const answer = uploadResultOf(await call());
      put({ result: answer });
      const line = endLine(answer);
      onLog(line.text, line.variant);
    } catch (e) {
      const why = failureText(e);
      put({ result: failedUpload(why) });
      onLog(`[${failureTag}] ${why}`, "error");
    } finally {
      put({ uploading: false });
      release();
    }
  };

  return {
    uploading: held.uploading,
    result: held.result,
    uploadCase: (b, partyId) =>
      upload(b, caseUploadStartLine(partyId), () => runFilingUpload(b, partyId), caseUploadEndLine, "云端上传"),
    uploadBatch: (b) =>
      upload(b, batchUploadStartLine(b), () => runFilingUploadBatch(b), batchUploadEndLine, "批量云端上传"),
  };
}
