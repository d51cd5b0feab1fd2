interface Action {
  label: string;
  /** What the button reads while its operation runs. */
  busyLabel: string;
  busy: boolean;
  onClick: () => void;
}

interface Props {
  /** The tab's result line (a test's or a copy's), when there is one. */
  result: { ok: boolean; text: string; testid: string } | null;
  error: string;
  check: Action;
  save: Action;
  onClose: () => void;
}

/** The end of a settings tab: its result line, the error line, then the
 *  check, save and close buttons, each disabled only while its own work runs.
 *  It stays in view at the bottom of the card while the tab scrolls above it. */
export function TabFooter({ result, error, check, save, onClose }: Props) {
  return (
    <div className="filing-settings-foot">
      {result && (
        <div className={result.ok ? "ms-test ok" : "ms-test fail"} data-testid={result.testid}>
          {result.text}
        </div>
      )}
      {error && (
        <div className="onboard-err" data-testid="filing-settings-error">
          {error}
        </div>
      )}

      <div className="onboard-actions">
        <ActionButton className="onboard-cancel" action={check} />
        <ActionButton className="onboard-primary" action={save} />
        <button type="button" className="onboard-cancel" onClick={onClose}>
          关闭
        </button>
      </div>
    </div>
  );
}

function ActionButton({ className, action }: { className: string; action: Action }) {
  return (
    <button type="button" className={className} disabled={action.busy} onClick={action.onClick}>
      {action.busy ? action.busyLabel : action.label}
    </button>
  );
}
