// The exports of the materials view: the case's material package and the
// selected files, with their status kept with the case.
import { answerKey, failureText, isRecord, useKeyedState } from "../app";
import { exportCasePackage, exportFilesZip, exportOutputFile } from "../app/api";
import { saveDialog } from "../app/bridge";
import { fileKey, type ListRow } from "./documentRules";
import type { Status } from "./useMaterialAdd";

const ZIP = [{ name: "ZIP", extensions: ["zip"] }];

interface ExportState {
  exporting: boolean;
  status: Status;
}

const NONE: ExportState = { exporting: false, status: null };

/** The status of a package answer: its own failure when `ok` is not true. */
function packed(answer: unknown, done: (v: Record<string, unknown>) => string): Status {
  const v = isRecord(answer) ? answer : {};
  if (v.ok === true) return { ok: true, text: done(v) };
  return { ok: false, text: typeof v.error === "string" && v.error ? v.error : "导出失败" };
}

export function useMaterialExports(batch: string, partyId: string) {
  const [state, setState] = useKeyedState<ExportState>(answerKey("material-export", batch, partyId), NONE);
  const put = (change: Partial<ExportState>) => setState((old) => ({ ...old, ...change }));

  /** Runs one export with `exporting` set; its status, or the failure's text. */
  const run = async (call: () => Promise<Status>) => {
    put({ exporting: true });
    try {
      put({ status: await call() });
    } catch (e) {
      put({ status: { ok: false, text: failureText(e) } });
    }
    put({ exporting: false });
  };

  const packCase = async () => {
    const out = await saveDialog({ defaultPath: `${partyId}-材料包.zip`, filters: ZIP });
    if (!out) return;
    put({ status: null });
    await run(async () =>
      packed(
        await exportCasePackage(batch, partyId, out),
        (v) => `已导出材料包：${String(v.out ?? out)}（${Number(v.count ?? 0)} 个文件，${Number(v.size_mb ?? 0)} MB）`,
      ),
    );
  };

  const exportSelection = async (picked: readonly ListRow[]) => {
    if (picked.length === 0) return;
    put({ status: null });
    const paths = picked.map((r) => `files/${partyId}/${fileKey(r)}`);
    if (picked.length === 1) {
      const dst = await saveDialog({ defaultPath: fileKey(picked[0]) });
      if (!dst) return;
      await run(async () => {
        await exportOutputFile(batch, paths[0], dst);
        return { ok: true, text: `已另存为：${dst}` };
      });
      return;
    }
    const out = await saveDialog({ defaultPath: `${partyId}-选中文件.zip`, filters: ZIP });
    if (!out) return;
    await run(async () =>
      packed(
        await exportFilesZip(batch, out, paths),
        (v) => `已打包 ${Number(v.count ?? 0)} 个文件：${String(v.out ?? out)}（${Number(v.size_mb ?? 0)} MB）`,
      ),
    );
  };

  return { exporting: state.exporting, status: state.status, packCase, exportSelection };
}
