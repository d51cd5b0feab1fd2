import { isRecord, text } from "../values";
import "./confirm-item.css";

/** An open question a module asks about a batch ("待确认项"), as it lists it. */
export interface ConfirmItem {
  id?: unknown;
  问题?: unknown;
  理由?: unknown;
  选项?: unknown;
}

/** The option labels of an item, in order; options without a text label are skipped. */
export function confirmOptionLabels(item: ConfirmItem): string[] {
  return Array.isArray(item.选项)
    ? item.选项.flatMap((o) => (isRecord(o) && typeof o.label === "string" ? [o.label] : []))
    : [];
}

/** What an option button reads: "…" while its item is being confirmed
 *  (unless it is the chosen one), its label with " ✓" once chosen. */
export function confirmOptionText(label: string, chosen: string | undefined, busy: boolean): string {
  if (chosen === label) return label + " ✓";
  return busy ? "…" : label;
}

export interface ConfirmItemCardProps {
  item: ConfirmItem;
  /** The label already confirmed for this item, if any: the options are then closed. */
  chosen: string | undefined;
  /** This item's answer is on its way. */
  busy: boolean;
  /** Another item's answer is on its way: no option can be chosen meanwhile. */
  locked: boolean;
  onChoose: (label: string) => void;
}

/** One open question with its options, answered once. */
export function ConfirmItemCard({ item, chosen, busy, locked, onChoose }: ConfirmItemCardProps) {
  const id = text(item.id);
  const why = text(item.理由);
  return (
    <div className="confirm-item-card" data-item={id}>
      <div className="confirm-item-q">{text(item.问题) || id}</div>
      {why && <div className="confirm-item-why">{why}</div>}
      <div className="confirm-item-opts">
        {confirmOptionLabels(item).map((label, i) => (
          <button
            key={i + ":" + label}
            type="button"
            className={"confirm-item-opt" + (chosen === label ? " chosen" : "")}
            disabled={busy || locked || chosen !== undefined}
            onClick={() => onChoose(label)}
          >
            {confirmOptionText(label, chosen, busy)}
          </button>
        ))}
      </div>
      {chosen !== undefined && <div className="confirm-item-done">已确认并写入批次配置；重跑流水线后生效</div>}
    </div>
  );
}
