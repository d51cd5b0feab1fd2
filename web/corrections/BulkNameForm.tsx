import { useState } from "react";
import { ModalFrame } from "../app";

export interface BulkNameFormProps {
  title: string;
  nameLabel: string;
  members: string[];
  showProof: boolean;
  onConfirm: (name: string, proof: string) => void;
  onCancel: () => void;
}

/** The small form that names a merged entry. */
export function BulkNameForm({ title, nameLabel, members, showProof, onConfirm, onCancel }: BulkNameFormProps) {
  const [name, setName] = useState("");
  const [proof, setProof] = useState("");
  const confirm = () => {
    if (name.trim()) onConfirm(name.trim(), proof.trim());
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") confirm();
  };
  return (
    <ModalFrame title={title} onClose={onCancel} closeMark={false} className="bulk-name-form">
      {members.length > 0 && (
        <div className="bulk-name-members">{`已选（${members.length}）：${members.join("、")}`}</div>
      )}
      <label className="onboard-label">
        {nameLabel}
        <input
          className="onboard-input"
          placeholder="请输入名称"
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={onKey}
        />
      </label>
      {showProof && (
        <label className="onboard-label">
          证明事项
          <input
            className="onboard-input"
            placeholder="可留空，沿用首个成员"
            value={proof}
            onChange={(e) => setProof(e.target.value)}
            onKeyDown={onKey}
          />
        </label>
      )}
      <div className="onboard-actions">
        <button type="button" className="btn btn-primary" disabled={!name.trim()} onClick={confirm}>
          确定
        </button>
        <button type="button" className="btn" onClick={onCancel}>
          取消
        </button>
      </div>
    </ModalFrame>
  );
}
