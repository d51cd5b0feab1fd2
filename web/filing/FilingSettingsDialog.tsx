import { useEffect, useRef, useState } from "react";
import { ModalFrame } from "../app";
import { CloudTab } from "./CloudTab";
import { CourtTab } from "./CourtTab";
import { useCloudSettings } from "./useCloudSettings";
import { useCourtAccount } from "./useCourtAccount";
import { useLatest } from "./useLatest";

export interface FilingSettingsDialogProps {
  visible: boolean;
  /** The current batch: its own settings are edited; null edits the global ones. */
  batch: string | null;
  onClose: () => void;
}

type Tab = "saas" | "court";

/** "云服务设置": the cloud filing channel and the robot's court-site account.
 *  It stays mounted while hidden, so what it shows survives a close; every
 *  opening and every change of batch while open reloads from the stores. */
export function FilingSettingsDialog({ visible, batch, onClose }: FilingSettingsDialogProps) {
  const scope = batch ?? "";
  const [tab, setTab] = useState<Tab>("saas");
  const [error, setError] = useState("");
  const isCurrent = useIsCurrent(scope);
  const cloud = useCloudSettings(isCurrent, setError);
  const court = useCourtAccount(scope, isCurrent, setError);
  const { setTokenShown } = cloud;

  // Until the reads of an opening have all answered the dialog says it is
  // busy, from the opening's first frame on: a field typed into before then
  // is set again from the store when its read lands.
  const openings = useRef(0);
  const [reads, setReads] = useState({ started: 0, settled: 0 });

  const showing = visible ? scope : null;
  const [shown, setShown] = useState<string | null>(null);
  if (shown !== showing) {
    setShown(showing);
    if (showing !== null) {
      setError("");
      setTokenShown(false);
      setReads((r) => ({ ...r, started: r.started + 1 }));
    }
  }

  // The three reads go side by side; each drops an answer for a scope left meanwhile.
  const { load: loadCloud } = cloud;
  const { load: loadAccount, loadSources } = court;
  useEffect(() => {
    if (showing === null) return;
    const opening = ++openings.current;
    setReads((r) => ({ ...r, started: opening }));
    void Promise.allSettled([loadCloud(showing), loadAccount(showing), showing ? loadSources(showing) : null]).then(
      () => setReads((r) => ({ ...r, settled: Math.max(r.settled, opening) })),
    );
  }, [showing, loadCloud, loadAccount, loadSources]);

  if (!visible) return null;

  return (
    <SettingsFrame onClose={onClose} busy={reads.settled < reads.started}>
      <div className="filing-tabs" role="tablist">
        <TabButton name="BrisklaneSaaS" active={tab === "saas"} onClick={() => setTab("saas")} />
        <TabButton name="网立账号" active={tab === "court"} onClick={() => setTab("court")} />
      </div>
      {tab === "saas" ? (
        <CloudTab batch={scope} cloud={cloud} error={error} onClose={onClose} />
      ) : (
        <CourtTab batch={scope} court={court} error={error} onClose={onClose} />
      )}
    </SettingsFrame>
  );
}

/** The shared modal look, but closed only by its two close buttons: a click
 *  beside the card, easily made while copying an address or a token into a
 *  field, leaves it open, and so does Escape. */
function SettingsFrame({ onClose, busy, children }: { onClose: () => void; busy: boolean; children: React.ReactNode }) {
  return (
    <ModalFrame
      title="云服务设置"
      onClose={onClose}
      buttonsOnly
      busy={busy}
      className="filing-settings"
      testId="filing-settings"
    >
      {children}
    </ModalFrame>
  );
}

/** A stable test of whether a scope is still the dialog's, for answers that land later. */
function useIsCurrent(scope: string): (from: string) => boolean {
  const latest = useLatest(scope);
  const [isCurrent] = useState(() => (from: string) => latest.current === from);
  return isCurrent;
}

function TabButton({ name, active, onClick }: { name: string; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={active ? "filing-tab active" : "filing-tab"}
      onClick={onClick}
    >
      {name}
    </button>
  );
}
