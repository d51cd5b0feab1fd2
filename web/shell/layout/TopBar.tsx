import { useEffect, useState } from "react";
import { AccountDialog, type AccountRecord } from "../../account";
import { GlobalSearch } from "../../search";
import { DEFAULT_LOGO, brandLogo, brandName, brandTitle } from "../brand";
import { setTitle } from "../../app/bridge";

interface Props {
  appVersion: string;
  batchName: string | null;
  /** The open case folder of the selected batch, or null. */
  caseLabel: string | null;
  account: AccountRecord | null;
  onLoggedOut: () => void;
  onRefreshAccount: () => void;
  /** Opens the model settings; the button is shown only with it. */
  onOpenSettings?: () => void;
}

/** The bar above everything: brand, where the user is, search and account. */
export function TopBar(props: Props) {
  const { appVersion, batchName, caseLabel, account, onLoggedOut, onRefreshAccount, onOpenSettings } = props;
  // Once a logo has failed, the default stays for as long as the bar is shown.
  const [logoFailed, setLogoFailed] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const name = brandName(account);
  const title = brandTitle(account);
  const logo = !logoFailed && brandLogo(account) ? brandLogo(account) : DEFAULT_LOGO;

  useEffect(() => {
    setTitle(title).catch(() => {});
  }, [title]);

  return (
    <header className="topbar">
      <div className="topbar-brand">
        <img className="topbar-logo" src={logo} alt={name} onError={() => setLogoFailed(true)} />
        <span>{name}</span>
        {appVersion && <span className="topbar-version">v{appVersion}</span>}
      </div>
      <div className="topbar-crumb" data-testid="topbar-crumb">
        <span className="topbar-crumb-strong">{batchName ?? "全局配置"}</span>
        {caseLabel && (
          <>
            <span className="topbar-crumb-sep">›</span>
            <span title={caseLabel}>{caseLabel}</span>
          </>
        )}
      </div>
      <div className="topbar-spacer" />
      <div className="topbar-search-slot">
        <GlobalSearch />
      </div>
      {account?.logged_in === true && (
        <button
          type="button"
          className="topbar-btn"
          title="账号"
          aria-label="账号"
          data-testid="account-button"
          onClick={() => setAccountOpen(true)}
        >
          👤
        </button>
      )}
      {onOpenSettings && (
        <button type="button" className="topbar-btn" title="模型设置（多模型连接与路由）" onClick={onOpenSettings}>
          ⚙ 设置
        </button>
      )}
      <AccountDialog
        visible={accountOpen}
        onClose={() => setAccountOpen(false)}
        account={account}
        onLoggedOut={onLoggedOut}
        onRefreshAccount={onRefreshAccount}
      />
    </header>
  );
}
