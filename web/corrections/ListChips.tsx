import { applyAdjust } from "../app/api";

/** The excluded files of a preview, each with its restore button: one
 *  恢复 rule of the batch, applied at once; a failure is ignored. */
export function ExcludedChips({
  domain,
  batch,
  excluded,
  onRestored,
}: {
  domain: string;
  batch: string;
  excluded: { filename: string }[];
  onRestored: () => void;
}) {
  if (excluded.length === 0) return null;
  const restore = async (filename: string) => {
    try {
      await applyAdjust(domain, batch, JSON.stringify([{ type: "恢复", target: filename }]));
    } catch {
      // the chip stays; the next reload shows the truth
    }
    onRestored();
  };
  return (
    <div className="doc-adjust-chips">
      {excluded.map((e) => (
        <span key={e.filename} className="doc-adjust-chip" data-testid="excluded-chip">
          {`已排除：${e.filename}`}
          <button type="button" className="btn btn-xs" onClick={() => void restore(e.filename)}>
            恢复
          </button>
        </span>
      ))}
    </div>
  );
}

export function Warnings({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <div className="onboard-warn">
      {warnings.map((w, i) => (
        <div key={i}>{w}</div>
      ))}
    </div>
  );
}
