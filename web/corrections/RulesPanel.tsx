import { GLOBAL_BATCH } from "../app/api";
import { GLOBAL_RULES_HINT, rulesHeading } from "./chatRules";
import type { AdjustRule } from "./types";

interface Props {
  batch: string;
  rules: AdjustRule[];
  describeOp: (rule: AdjustRule) => string;
  onRevoke: (rule: AdjustRule) => void;
  onClear: () => void;
  onExport: () => void;
  onImport: () => void;
}

/** The stored rules of the chat's domain and batch, with their actions. */
export function RulesPanel({ batch, rules, describeOp, onRevoke, onClear, onExport, onImport }: Props) {
  return (
    <div className="ea-rules">
      <div className="ea-rules-header">
        <span className="ea-rules-title">{rulesHeading(batch, rules.length)}</span>
        {batch === GLOBAL_BATCH && <span className="ea-rules-scope-hint">{GLOBAL_RULES_HINT}</span>}
        <span className="ea-rules-actions">
          <button type="button" className="ea-chip-btn" onClick={onExport}>
            导出
          </button>
          <button type="button" className="ea-chip-btn" onClick={onImport}>
            导入
          </button>
          {rules.length > 0 && (
            <button type="button" className="ea-chip-btn danger" onClick={onClear}>
              全部清空
            </button>
          )}
        </span>
      </div>
      {rules.length === 0 ? (
        <div className="ea-rules-empty">暂无调整规则</div>
      ) : (
        rules.map((rule) => (
          <div key={rule.id} className="ea-rule" data-testid="ea-rule">
            <span className="ea-rule-text" title={rule.source ?? ""}>
              {"[" + rule.id + "] " + describeOp(rule)}
            </span>
            <button type="button" className="ea-chip-btn" onClick={() => onRevoke(rule)}>
              删除
            </button>
          </div>
        ))
      )}
    </div>
  );
}
