import { AccountArea, AnnouncementBanner, UpdateBanner } from "../account";
import { DEFAULT_LOGO, brandLogo, brandName } from "./brand";
import type { MainViewProps } from "./mainViewProps";
import { text } from "./values";
import { useState } from "react";
import "./layout/layout.css";
import "./welcome.css";

/** The logged-in view: top bar, banners and the welcome card. */
export function WelcomeView(props: MainViewProps) {
  const { account, appVersion, versionInfo, downloadUrl, announcement } = props;
  const [logoFailed, setLogoFailed] = useState(false);
  const name = brandName(account);
  const logo = !logoFailed && brandLogo(account) ? brandLogo(account) : DEFAULT_LOGO;
  const phone = text(account?.user?.phone_masked);

  return (
    <div className="app" data-testid="main-view">
      <header className="topbar">
        <div className="topbar-brand">
          <img className="topbar-logo" src={logo} alt={name} onError={() => setLogoFailed(true)} />
          <span>{name}</span>
          {appVersion && <span className="topbar-version">v{appVersion}</span>}
        </div>
        <div className="topbar-spacer" />
        <AccountArea account={account} onLoggedOut={props.onLoggedOut} />
      </header>
      <main className="main-area welcome-area">
        {props.showBanner && versionInfo && downloadUrl && (
          <UpdateBanner versionInfo={versionInfo} downloadUrl={downloadUrl} onDismiss={props.onDismissBanner} />
        )}
        {announcement && (
          <AnnouncementBanner
            announcement={announcement}
            onDismiss={() => props.onDismissAnnouncement(announcement.id)}
          />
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
