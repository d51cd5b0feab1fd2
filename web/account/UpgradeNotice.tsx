import { ModalFrame } from "../app";
import { openPath } from "../app/bridge";
import { text, type VersionInfo } from "./types";
import { openWebAddress } from "./webAddress";

interface Props {
  appVersion: string;
  versionInfo: VersionInfo;
  downloadUrl: string;
  root: string;
}

/** Blocks a version below the supported minimum; it has no way to close. */
export function UpgradeNotice({ appVersion, versionInfo, downloadUrl, root }: Props) {
  const notes = text(versionInfo.notes);
  return (
    <ModalFrame title="需要升级版本" className="login-card upgrade-card" role="alertdialog" testId="upgrade-notice">
      <p className="upgrade-line">
        {"当前版本 " +
          appVersion +
          " 已低于最低支持版本 " +
          text(versionInfo.min_version) +
          "， 请升级到最新版本 " +
          text(versionInfo.latest_version) +
          " 后继续使用。"}
      </p>
      {notes && (
        <div className="upgrade-notes">
          <div className="onboard-label">更新说明：</div>
          <div className="upgrade-notes-text">{notes}</div>
        </div>
      )}
      <p className="upgrade-keep">升级不会丢失数据：批次与配置保存在独立数据目录，不受安装/卸载影响。</p>
      <div className="onboard-actions">
        {downloadUrl && (
          <button
            type="button"
            className="onboard-primary"
            data-testid="upgrade-download"
            onClick={() => openWebAddress(downloadUrl)}
          >
            下载新版本
          </button>
        )}
        {root && (
          <button
            type="button"
            className="onboard-cancel"
            data-testid="upgrade-open-data"
            onClick={() => openPath(root).catch(() => {})}
          >
            打开数据目录
          </button>
        )}
      </div>
    </ModalFrame>
  );
}
