import { text, type VersionInfo } from "./types";
import { openWebAddress } from "./webAddress";

interface Props {
  versionInfo: VersionInfo;
  downloadUrl: string;
  onDismiss: () => void;
}

export function UpdateBanner({ versionInfo, downloadUrl, onDismiss }: Props) {
  const notes = text(versionInfo.notes);
  const line = "发现新版本 v" + text(versionInfo.latest_version) + (notes ? "：" + notes : "");
  return (
    <div className="update-banner" role="status" data-testid="update-banner">
      <span className="update-banner-text" title={line}>
        {line}
      </span>
      <button type="button" className="btn btn-xs update-banner-go" onClick={() => openWebAddress(downloadUrl)}>
        去下载
      </button>
      <button
        type="button"
        className="update-banner-close"
        title="忽略此版本"
        aria-label="忽略此版本"
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}
