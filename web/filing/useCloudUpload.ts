// The panel's uploads to the cloud filing channel, for one case or the batch.
import { useState } from "react";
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

export function useCloudUpload(onLog: (text: string, variant: LogVariant) => void): CloudUpload {
  const [uploading, setUploading] = useState(false);
  const [result, setResult] = useState<UploadResult | null>(null);

  const upload = async (
    start: string,
    call: () => Promise<unknown>,
    endLine: (r: UploadResult) => { text: string; variant: LogVariant },
    failureTag: string,
  ) => {
    setUploading(true);
    setResult(null);
    onLog(start, "default");
    try {
      const answer = uploadResultOf(await call());
      setResult(answer);
      const line = endLine(answer);
      onLog(line.text, line.variant);
    } catch (e) {
      setResult(failedUpload(String(e)));
      onLog(`[${failureTag}] ${String(e)}`, "error");
    } finally {
      setUploading(false);
    }
  };

  return {
    uploading,
    result,
    uploadCase: (batch, partyId) =>
      upload(caseUploadStartLine(partyId), () => runFilingUpload(batch, partyId), caseUploadEndLine, "云端上传"),
    uploadBatch: (batch) =>
      upload(batchUploadStartLine(batch), () => runFilingUploadBatch(batch), batchUploadEndLine, "批量云端上传"),
  };
}
