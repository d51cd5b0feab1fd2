import { useState } from "react";
import { answerKey, failureText, ModalFrame, refusalOf, useKeyedLoad } from "../app";
import { readStoryline, runStoryline } from "../app/api";
import "./caseViews.css";

export interface StorylineDialogProps {
  open: boolean;
  partyId: string | null;
  /** The case tab's batch. */
  batch: string | null;
  /** The batch output folder the storyline is read from. */
  output: string;
  onClose: () => void;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

/** The case's storyline as written, and its generation on request. */
export function StorylineDialog({ open, partyId, batch, output, onClose }: StorylineDialogProps) {
  const shown = open && !!partyId;
  // The text is kept with the case and folder it was read for.
  const story = useKeyedLoad(shown && partyId ? answerKey("storyline", partyId, output) : null, () =>
    partyId ? readStoryline(partyId, output).then(textOf, () => "") : Promise.resolve(""),
  );
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  if (!shown || !partyId) return null;
  const text = story.loading ? "" : (story.value ?? "");
  const keep = story.set;

  const generate = async () => {
    setBusy(true);
    setError("");
    try {
      const refused = refusalOf(await runStoryline(partyId, batch), "生成失败");
      if (refused !== null) throw refused;
      keep(textOf(await readStoryline(partyId, output)));
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const button = (label: string, primary: boolean) => (
    <button
      type="button"
      className={primary ? "onboard-primary" : "onboard-cancel"}
      disabled={busy}
      onClick={() => void generate()}
    >
      {busy ? "生成中…" : label}
    </button>
  );

  return (
    <ModalFrame title="案件故事线" onClose={onClose} closeDisabled={busy} testId="storyline-dialog">
      {text ? (
        <>
          <pre className="storyline-text">{text}</pre>
          <div className="storyline-actions">{button("重新生成", false)}</div>
        </>
      ) : (
        <>
          <div className="empty">尚未生成故事线</div>
          <div className="storyline-actions">{button("生成故事线", true)}</div>
          {error && <div className="onboard-err storyline-error">{error}</div>}
        </>
      )}
    </ModalFrame>
  );
}
