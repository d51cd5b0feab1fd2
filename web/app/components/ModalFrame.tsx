import { useCallback, useContext, useLayoutEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { escapeCloses, initialFocus } from "./dialogKeys";
import { pushDialog } from "./dialogStack";
import { OverlayHost } from "./overlayHost";

interface Props {
  /** The heading of the card. */
  title: ReactNode;
  /** Closes the dialog: its close mark, Escape and a click beside the card.
   *  Absent, none of them closes it. */
  onClose?: () => void;
  /** Disables every way of `onClose` (while the dialog is busy). */
  closeDisabled?: boolean;
  /** The close mark in the head; false for a dialog whose own 取消 is its
   *  only way out (passed as `onClose`, which Escape then does). */
  closeMark?: "×" | "✕" | false;
  /** A click beside the card closes it too (unless `buttonsOnly`). */
  backdropCloses?: boolean;
  /** Only the dialog's buttons close it: neither Escape nor a click beside the card does. */
  buttonsOnly?: boolean;
  /** Makes the card a form: Enter in one of its fields submits it. */
  onSubmit?: (e: FormEvent<HTMLFormElement>) => void;
  /** The card's content is still loading (`aria-busy`). */
  busy?: boolean;
  /** Added to `onboard-modal` (e.g. "login-card" for the narrow card). */
  className?: string;
  testId?: string;
  role?: "dialog" | "alertdialog";
  /** An accessible name when the title is not plain text. */
  label?: string;
  children: ReactNode;
}

/** The frame every dialog uses: one `onboard-modal` card on an `onboard-overlay`,
 *  with the title and the close mark in `onboard-head` and the content in
 *  `onboard-body`. While it is the top dialog the keyboard stays in it: the
 *  focus goes into the card when it opens, Tab goes round inside it, Escape
 *  does its close; when it closes the focus goes back to what had it before.
 *  Inside the window's frame the overlay is drawn in its `OverlayHost`,
 *  wherever the dialog is opened from. */
export function ModalFrame({
  title,
  onClose,
  closeDisabled,
  closeMark = "×",
  backdropCloses = true,
  buttonsOnly,
  onSubmit,
  busy,
  className,
  testId,
  role = "dialog",
  label,
  children,
}: Props) {
  const host = useContext(OverlayHost);
  const card = useRef<HTMLElement | null>(null);
  const setCard = useCallback((el: HTMLElement | null) => {
    card.current = el;
  }, []);
  // Read while drawing the first time, before a field of the card takes the focus.
  const [opener] = useState(() => document.activeElement);
  const exit = useRef({ onClose, closeDisabled, buttonsOnly });
  useLayoutEffect(() => {
    exit.current = { onClose, closeDisabled, buttonsOnly };
  });

  useLayoutEffect(() => {
    const el = card.current;
    if (!el) return;
    const remove = pushDialog({
      card: el,
      escape: () => {
        const { onClose: close } = exit.current;
        if (!close || !escapeCloses(exit.current)) return false;
        close();
        return true;
      },
    });
    initialFocus(el, document.activeElement).focus({ preventScroll: true });
    return () => {
      remove();
      // Unless something outside the dialog has taken the focus meanwhile.
      const now = document.activeElement;
      const lost = now === null || now === document.body || el.contains(now);
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);

  const closable = onClose !== undefined && !closeDisabled;
  const cardProps = {
    className: className ? `onboard-modal ${className}` : "onboard-modal",
    role,
    "aria-modal": true,
    "aria-label": label ?? (typeof title === "string" ? title : undefined),
    "aria-busy": busy,
    "data-testid": testId,
    tabIndex: -1,
  };
  const content = (
    <>
      <div className="onboard-head">
        <h3>{title}</h3>
        {onClose && closeMark && (
          <button
            type="button"
            className="onboard-close"
            onClick={onClose}
            disabled={closeDisabled}
            aria-label="关闭"
            title="关闭"
          >
            {closeMark}
          </button>
        )}
      </div>
      <div className="onboard-body">{children}</div>
    </>
  );
  const overlay = (
    <div
      className="onboard-overlay"
      onClick={(e) => {
        if (closable && backdropCloses && !buttonsOnly && e.target === e.currentTarget) onClose();
      }}
    >
      {onSubmit ? (
        <form {...cardProps} ref={setCard} onSubmit={onSubmit}>
          {content}
        </form>
      ) : (
        <div {...cardProps} ref={setCard}>
          {content}
        </div>
      )}
    </div>
  );
  return host ? createPortal(overlay, host) : overlay;
}

/** The overlay alone, with a line of status in place of a card: a wait that
 *  nothing can be done during. */
export function WaitingOverlay({ text, testId }: { text: string; testId?: string }) {
  return (
    <div className="onboard-overlay" data-testid={testId}>
      <div className="onboard-status">{text}</div>
    </div>
  );
}
