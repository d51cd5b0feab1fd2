import { useEffect, useState } from "react";
import { ModalFrame, refusalOf } from "../app";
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

/** The case's storyline as written, and its generation on request. */
export function StorylineDialog({ open, partyId, batch, output, onClose }: StorylineDialogProps) {
  // The text belongs to the case and folder it was read for; any other counts as none.
  const key = JSON.stringify([partyId, output]);
  const [story, setStory] = useState({ key: "", text: "" });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const shown = open && !!partyId;

  useEffect(() => {
    if (!shown || !partyId) return;
    let current = true;
    readStoryline(partyId, output).then(
      (value) => current && setStory({ key, text: typeof value === "string" ? value : "" }),
      () => current && setStory({ key, text: "" }),
    );
    return () => {
      current = false;
      setStory({ key: "", text: "" });
      setError("");
    };
  }, [shown, partyId, output, key]);

  if (!shown || !partyId) return null;
  const text = story.key === key ? story.text : "";

  const generate = async () => {
    setBusy(true);
    setError("");
    try {
      const refused = refusalOf(await runStoryline(partyId, batch), "生成失败");
      if (refused !== null) throw refused;
      const value = await readStoryline(partyId, output);
      setStory({ key, text: typeof value === "string" ? value : "" });
    } catch (e) {
      setError(String(e));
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
