import { useState } from "react";
import { failureText, ModalFrame } from "../app";
import { accountLogout, accountRefreshSnapshot } from "../app/api";
import { serviceAnswerOf } from "./answers";
import { BrandSettings } from "./BrandSettings";
import { text, type AccountRecord } from "./types";

export interface AccountDialogProps {
  visible: boolean;
  onClose: () => void;
  account: AccountRecord | null;
  onLoggedOut: () => void;
  onRefreshAccount: () => void;
}

/** Who is logged in, the brand, and logging out. */
export function AccountDialog({ visible, onClose, account, onLoggedOut, onRefreshAccount }: AccountDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  if (!visible) return null;

  const user = account?.user;
  const who = text(user?.phone_masked) || (user?.id !== undefined && user.id !== "" ? String(user.id) : "") || "—";

  async function logout() {
    setError("");
    setBusy(true);
    try {
      const r = serviceAnswerOf(await accountLogout());
      if (r.ok === true) {
        onLoggedOut();
        onClose();
      } else {
        setError(text(r.error) || "登出失败");
      }
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  // The snapshot is refreshed on the side; the account reload brings the new brand to the top bar.
  function brandChanged() {
    accountRefreshSnapshot().catch(() => {});
    onRefreshAccount();
  }

  return (
    <ModalFrame title="账号" onClose={onClose} className="login-card" testId="account-dialog">
      <span className="onboard-label">手机号</span>
      <div className="account-phone" data-testid="account-phone">
        {who}
      </div>
      <BrandSettings visible={visible} onChanged={brandChanged} />
      {error && (
        <div className="onboard-err" role="alert" data-testid="logout-error">
          {error}
        </div>
      )}
      <div className="onboard-actions">
        <button
          type="button"
          className="onboard-danger"
          data-testid="logout-button"
          disabled={busy}
          onClick={() => void logout()}
        >
          {busy ? "登出中…" : "登出"}
        </button>
        <button type="button" className="onboard-cancel" onClick={onClose}>
          关闭
        </button>
      </div>
    </ModalFrame>
  );
}
