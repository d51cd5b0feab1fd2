import type { ReactNode } from "react";

interface Props {
  /** The heading of the card. */
  title: ReactNode;
  /** Shows the close mark "×" and closes on a click beside the card; absent, the card cannot be closed. */
  onClose?: () => void;
  /** Disables the close mark (while the dialog is busy). */
  closeDisabled?: boolean;
  /** Added to `onboard-modal` (e.g. "login-card" for the narrow card). */
  className?: string;
  testId?: string;
  role?: "dialog" | "alertdialog";
  /** An accessible name when the title is not plain text. */
  label?: string;
  children: ReactNode;
}

/** The frame every dialog uses: one `onboard-modal` card on an `onboard-overlay`,
 *  with the title and the close mark in `onboard-head` and the content in `onboard-body`. */
export function ModalFrame({
  title,
  onClose,
  closeDisabled,
  className,
  testId,
  role = "dialog",
  label,
  children,
}: Props) {
  return (
    <div
      className="onboard-overlay"
      onClick={(e) => {
        if (onClose && !closeDisabled && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className={className ? `onboard-modal ${className}` : "onboard-modal"}
        role={role}
        aria-label={label ?? (typeof title === "string" ? title : undefined)}
        data-testid={testId}
      >
        <div className="onboard-head">
          <h3>{title}</h3>
          {onClose && (
            <button
              type="button"
              className="onboard-close"
              onClick={onClose}
              disabled={closeDisabled}
              aria-label="关闭"
              title="关闭"
            >
              ×
            </button>
          )}
        </div>
        <div className="onboard-body">{children}</div>
      </div>
    </div>
  );
}
