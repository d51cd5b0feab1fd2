import { TabFooter } from "./TabFooter";
import { MATCH_BY_OPTIONS, connectionLine, packageNote, packagePlaceholder } from "./settingsRules";
import type { CloudSettingsState } from "./useCloudSettings";

interface Props {
  /** The batch whose package id is edited; "" for the global settings. */
  batch: string;
  cloud: CloudSettingsState;
  error: string;
  onClose: () => void;
}

/** The tab "BrisklaneSaaS": where the cloud filing service is and how cases find their items. */
export function CloudTab({ batch, cloud, error, onClose }: Props) {
  const { fields, edit, globalPackageId, tokenMasked, connection } = cloud;
  return (
    <>
      <div className="onboard-note-item">私有化部署：请填 DOZ 内网的Brisklane SaaS 地址与凭证，数据不出内网。</div>

      <label className="onboard-label" htmlFor="filing-base-url">
        SaaS API 地址（base_url）
      </label>
      <input
        id="filing-base-url"
        className="onboard-input"
        value={fields.baseUrl}
        placeholder="http://saas.doz.internal:8080/api"
        onChange={(e) => edit({ baseUrl: e.target.value })}
      />

      <label className="onboard-label" htmlFor="filing-package-id">
        {batch ? `资产包 ID（批次：${batch}）` : "资产包 ID（case_package_id）"}
      </label>
      <input
        id="filing-package-id"
        className="onboard-input"
        value={fields.packageId}
        placeholder={packagePlaceholder(batch, globalPackageId)}
        onChange={(e) => edit({ packageId: e.target.value })}
      />
      {batch ? (
        <div className="onboard-note-item">{packageNote(batch, globalPackageId)}</div>
      ) : (
        !fields.packageId.trim() && <div className="onboard-err">请提供资产包ID（SaaS 侧 casePackage）</div>
      )}

      <label className="onboard-label" htmlFor="filing-token">
        Token{tokenMasked && `（当前：${tokenMasked}，留空保留原值）`}
      </label>
      <div className="onboard-row">
        <input
          id="filing-token"
          className="onboard-input"
          type={cloud.tokenShown ? "text" : "password"}
          autoComplete="off"
          value={fields.token}
          placeholder={tokenMasked ? "••••••" : "未设置"}
          onChange={(e) => edit({ token: e.target.value })}
        />
        <button type="button" className="onboard-cancel" onClick={() => cloud.setTokenShown(!cloud.tokenShown)}>
          {cloud.tokenShown ? "隐藏" : "显示"}
        </button>
      </div>

      <label className="onboard-label" htmlFor="filing-match-by">
        案件匹配字段（match_by）
      </label>
      <select
        id="filing-match-by"
        className="batch-select"
        value={fields.matchBy}
        onChange={(e) => edit({ matchBy: e.target.value })}
      >
        {MATCH_BY_OPTIONS.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>

      <TabFooter
        result={connection && { ok: connection.ok, text: connectionLine(connection), testid: "filing-connection" }}
        error={error}
        check={{ label: "测试连接", busyLabel: "测试中…", busy: cloud.testing, onClick: () => void cloud.test(batch) }}
        save={{ label: "保存", busyLabel: "保存中…", busy: cloud.saving, onClick: () => void cloud.save(batch) }}
        onClose={onClose}
      />
    </>
  );
}
