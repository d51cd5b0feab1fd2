import { useState } from "react";
import { AnnouncementBanner } from "../account/AnnouncementBanner";
import { text } from "../account/types";
import { UpdateBanner } from "../account/UpdateBanner";
import { accountLogout } from "./api";
import { DEFAULT_LOGO, brandLogo, brandName } from "./brand";
import type { MainViewProps } from "./mainViewProps";

/** The logged-in view: top bar, banners and the welcome card. */
export function WelcomeView(props: MainViewProps) {
  const { account, appVersion, versionInfo, downloadUrl, announcement } = props;
  const [logoFailed, setLogoFailed] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const [logoutError, setLogoutError] = useState("");
  const name = brandName(account);
  const logo = !logoFailed && brandLogo(account) ? brandLogo(account) : DEFAULT_LOGO;
  const phone = text(account?.user?.phone_masked);

  async function logout() {
    setLogoutError("");
    setLoggingOut(true);
    try {
      const r = await accountLogout();
      if (r?.ok === true) {
        props.onLoggedOut();
        return;
      }
      setLogoutError(text(r?.error) || "登出失败");
    } catch (e) {
      setLogoutError(String(e));
    }
    setLoggingOut(false);
  }

  return (
    <div className="app" data-testid="main-view">
      <header className="topbar">
        <div className="topbar-brand">
          <img className="topbar-logo" src={logo} alt={name} onError={() => setLogoFailed(true)} />
          <span>{name}</span>
          {appVersion && <span className="topbar-version">v{appVersion}</span>}
        </div>
        <div className="topbar-spacer" />
        {logoutError && (
          <span className="welcome-error" role="alert">
            {logoutError}
          </span>
        )}
        {phone && <span className="welcome-phone">{phone}</span>}
        <button type="button" className="topbar-btn" data-testid="logout-button" disabled={loggingOut} onClick={() => void logout()}>
          {loggingOut ? "正在退出…" : "退出登录"}
        </button>
      </header>
      <main className="main-area welcome-area">
        {props.showBanner && versionInfo && downloadUrl && (
          <UpdateBanner versionInfo={versionInfo} downloadUrl={downloadUrl} onDismiss={props.onDismissBanner} />
        )}
        {announcement && (
          <AnnouncementBanner announcement={announcement} onDismiss={() => props.onDismissAnnouncement(announcement.id)} />
        )}
        <section className="welcome">
          <div className="welcome-card">
            <img className="welcome-logo" src={DEFAULT_LOGO} alt="" />
            <h1 className="welcome-title">欢迎使用 {name}</h1>
            <p className="welcome-lead">个贷不良批量材料整理桌面端</p>
            {phone && <p className="welcome-meta">当前账号：{phone}</p>}
          </div>
        </section>
      </main>
    </div>
  );
}
