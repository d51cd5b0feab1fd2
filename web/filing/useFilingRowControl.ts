// The case list's side of filing: the site action under way, the hand-over
// to the batch tab's filing panel, and the direct confirmation of a robot
// that waits at the preview. One control for the whole list, rebuilt only
// when what the buttons show changes, so rows can keep their props.
import { useMemo, useRef, useState } from "react";
import { failureText, useBatch, useTabs } from "../app";
import {
  courtRpaDelete,
  courtRpaMarkDeleted,
  courtRpaSyncStatus,
  courtRpaView,
  courtRpaWithdraw,
  writeRpaSignal,
} from "../app/api";
import type { FilingAction } from "./filingRules";
import { signalResultOf, siteActionResultOf } from "./robotResults";
import {
  DELETE_QUESTION,
  NOT_FOUND_QUESTION,
  SITE_ACTION_OF,
  submitOverrideQuestion,
  waitingSubmitQuestion,
  WITHDRAW_QUESTION,
  type RowActionContext,
  type SiteActionKind,
  type SiteActionMark,
} from "./rowActionRules";
import { useLatest } from "./useLatest";

export interface FilingRowControl extends RowActionContext {
  act: (action: FilingAction, folder: string, partyId: string) => void;
}

function callSite(kind: SiteActionKind, partyId: string, batch: string | null): Promise<unknown> {
  switch (kind) {
    case "view":
      return courtRpaView(partyId, batch);
    case "sync":
      return courtRpaSyncStatus(partyId, batch);
    case "delete":
      return courtRpaDelete(partyId, batch, true);
    case "withdraw":
      return courtRpaWithdraw(partyId, batch, true);
  }
}

const QUESTIONS: Partial<Record<SiteActionKind, string>> = { delete: DELETE_QUESTION, withdraw: WITHDRAW_QUESTION };

export function useFilingRowControl(batch: string | null, onChanged: () => void): FilingRowControl {
  const { filingActive, previewPartyId, setFilingRequest, setPreviewPartyId } = useBatch();
  const { openBatch } = useTabs();
  const [inProgress, setInProgress] = useState<SiteActionMark | null>(null);
  const seq = useRef(0);
  // Set at once, before the redraw that disables the buttons, so a second
  // click cannot start a second site action.
  const running = useRef<SiteActionMark | null>(null);
  // The handlers read the latest of these without making the control change.
  const latest = useLatest({ batch, onChanged, openBatch, setFilingRequest, setPreviewPartyId });

  return useMemo(() => {
    const ctx: RowActionContext = { inProgress, filingActive, previewPartyId };

    const handOver = (partyId: string, submitOverride: boolean) => {
      const { batch: b, setFilingRequest: request, openBatch: open } = latest.current;
      if (running.current || ctx.inProgress || ctx.filingActive || !b) return;
      if (submitOverride && !window.confirm(submitOverrideQuestion(partyId))) return;
      seq.current += 1;
      request({ batch: b, partyId, ...(submitOverride ? { submitOverride: true } : {}), seq: seq.current });
      open(b);
    };

    const confirmWaiting = async (partyId: string) => {
      if (!window.confirm(waitingSubmitQuestion(partyId))) return;
      try {
        const answer = signalResultOf(await writeRpaSignal(`${partyId}_submit`));
        if (answer && !answer.ok) window.alert(`确认提交失败：${failureText(answer.error)}`);
        else latest.current.setPreviewPartyId(null);
      } catch (e) {
        window.alert(`确认提交失败：${failureText(e)}`);
      }
    };

    const siteAction = async (kind: SiteActionKind, folder: string, partyId: string) => {
      if (running.current || ctx.inProgress || ctx.filingActive) return;
      const question = QUESTIONS[kind];
      if (question && !window.confirm(question)) return;
      const b = latest.current.batch;
      running.current = { folder, kind };
      setInProgress(running.current);
      try {
        const answer = siteActionResultOf(await callSite(kind, partyId, b));
        if (!answer?.ok) {
          window.alert(`站点操作失败：${failureText(answer?.error ?? "")}`);
        } else if (kind === "sync" && answer.found === false && !answer.goneConfirmed) {
          if (window.confirm(NOT_FOUND_QUESTION)) {
            const mark = siteActionResultOf(await courtRpaMarkDeleted(partyId, b, true));
            if (!mark?.ok) window.alert(`人工标记失败：${failureText(mark?.error ?? "")}`);
          }
        }
      } catch (e) {
        window.alert(`站点操作失败：${failureText(e)}`);
      } finally {
        running.current = null;
        setInProgress(null);
        latest.current.onChanged();
      }
    };

    const act = (action: FilingAction, folder: string, partyId: string) => {
      if (action === "resume") return handOver(partyId, false);
      if (action === "confirmSubmit") {
        if (ctx.previewPartyId !== null && ctx.previewPartyId === partyId) void confirmWaiting(partyId);
        else handOver(partyId, true);
        return;
      }
      const kind = SITE_ACTION_OF[action];
      if (kind) void siteAction(kind, folder, partyId);
    };

    return { ...ctx, act };
  }, [inProgress, filingActive, previewPartyId, latest]);
}
