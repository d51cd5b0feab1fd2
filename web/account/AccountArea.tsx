import { useState } from "react";
import { accountLogout } from "../app/api";
import { text, type AccountRecord } from "./types";

interface Props {
  account: AccountRecord | null;
  onLoggedOut: () => void;
}

/** The account's place in the top bar: who is logged in, and logging out. */
export function AccountArea({ account, onLoggedOut }: Props) {
  const [loggingOut, setLoggingOut] = useState(false);
  const [logoutError, setLogoutError] = useState("");
  const phone = text(account?.user?.phone_masked);

  async function logout() {
    setLogoutError("");
    setLoggingOut(true);
    try {
      const r = await accountLogout();
      if (r?.ok === true) {
        onLoggedOut();
        return;
      }
      setLogoutError(text(r?.error) || "登出失败");
    } catch (e) {
      setLogoutError(String(e));
    }
    setLoggingOut(false);
  }

  return (
    <>
      {logoutError && (
        <span className="account-area-error" role="alert" title={logoutError}>
          {logoutError}
        </span>
      )}
      {phone && (
        <span className="account-area-phone" title={"当前账号：" + phone} data-testid="account-phone">
          {phone}
        </span>
      )}
      <button
        type="button"
        className="topbar-btn"
        data-testid="logout-button"
        disabled={loggingOut}
        onClick={() => void logout()}
      >
        {loggingOut ? "正在退出…" : "退出登录"}
      </button>
    </>
  );
}
