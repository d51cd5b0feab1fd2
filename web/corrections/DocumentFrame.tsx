import type { ReactNode } from "react";
import { GLOBAL_BATCH } from "../app/api";
import { AdjustChat } from "./AdjustChat";
import type { AdjustOperation, AdjustRule } from "./types";

/** The words of one document view outside a case. */
export interface FrameTexts {
  /** The view's name in the line shown without a case ("起诉状", "证据目录", "案件材料"). */
  name: string;
  /** The line of the global mode, and its chat's empty hint and apply note. */
  globalText: string;
  globalHint: string;
  globalNote: string;
}

interface Props {
  domain: string;
  batch: string | null;
  partyId: string | null;
  texts: FrameTexts;
  describeOp: (op: AdjustOperation | AdjustRule) => string;
  /** The view of one case of the batch. */
  children: (batch: string, partyId: string) => ReactNode;
}

const NOTHING = () => {};

/** What the three document views share outside a case: without a batch, the
 *  chat of the domain's global rules; with a batch but no case, a line
 *  asking for one; else the case's own view. */
export function DocumentFrame({ domain, batch, partyId, texts, describeOp, children }: Props) {
  if (!batch) {
    return (
      <div className="doc-adjust">
        <div className="doc-adjust-global">{texts.globalText}</div>
        <AdjustChat
          domain={domain}
          batch={GLOBAL_BATCH}
          partyId={null}
          emptyHint={texts.globalHint}
          describeOp={describeOp}
          applyNote={() => texts.globalNote}
          onRulesChanged={NOTHING}
        />
      </div>
    );
  }
  if (!partyId) return <div className="doc-adjust-empty">{`请先选择案件，再使用${texts.name}对话微调`}</div>;
  return children(batch, partyId);
}
