import { TabFooter } from "./TabFooter";
import { AGENT_TYPES, COURT_USER_TYPES, MEDIATION_CHOICES } from "./settingsRules";
import type { CourtAccountState } from "./useCourtAccount";

interface Props {
  /** The batch whose account is edited; "" for the global default account. */
  batch: string;
  court: CourtAccountState;
  error: string;
  onClose: () => void;
}

/** The tab "网立账号": the account the robot logs in to the courts' site with,
 *  and what it answers there on the user's behalf. */
export function CourtTab({ batch, court, error, onClose }: Props) {
  const { fields, edit } = court;
  return (
    <>
      <div className="onboard-note-item">
        用于自动登录「人民法院在线服务网」。账号存本地配置，密码存系统钥匙串，均不出本机。
      </div>
      {batch ? (
        <>
          <div className="onboard-note-item">
            正在编辑<b>批次「{batch}」</b>
            {`的网立账号（存 batches/${batch}.yaml）； 留空的字段回退全局默认。不同批次可配不同法院账号，登录会话按账号自动隔离。`}
          </div>
          {court.otherBatches.length > 0 && <CopyRow batch={batch} court={court} />}
        </>
      ) : (
        <div className="onboard-note-item">
          未选批次：以下为<b>全局默认</b>网立账号（config.yaml）。选中批次后可编辑该批次专属账号。
        </div>
      )}

      <label className="onboard-label" htmlFor="court-user-type">
        用户类型（登录页对应 Tab）
      </label>
      <Select id="court-user-type" value={fields.userType} onChange={(userType) => edit({ userType })}>
        {COURT_USER_TYPES.map((v) => (
          <option key={v} value={v}>
            {v}
          </option>
        ))}
      </Select>

      <label className="onboard-label" htmlFor="court-username">
        法院网账号（手机号/身份证号）
      </label>
      <input
        id="court-username"
        className="onboard-input"
        value={fields.username}
        placeholder="请输入法院网登录账号"
        onChange={(e) => edit({ username: e.target.value })}
      />

      <label className="onboard-label" htmlFor="court-password">
        密码{court.hasPassword && "（已设置，留空保留原值）"}
      </label>
      <input
        id="court-password"
        className="onboard-input"
        type="password"
        autoComplete="off"
        value={court.password}
        placeholder={court.hasPassword ? "••••••" : "未设置"}
        onChange={(e) => court.setPassword(e.target.value)}
      />

      <label className="onboard-label" htmlFor="court-agent-type">
        代理人类型（立案信息-代理人信息）
      </label>
      <Select id="court-agent-type" value={fields.agentType} onChange={(agentType) => edit({ agentType })}>
        {AGENT_TYPES.map((v) => (
          <option key={v} value={v}>
            {v}
          </option>
        ))}
      </Select>

      <label className="onboard-label" htmlFor="court-agent-phone">
        代理人联系电话（留空用站点账号预填值）
      </label>
      <input
        id="court-agent-phone"
        className="onboard-input"
        value={fields.agentPhone}
        placeholder="如 13800138000"
        onChange={(e) => edit({ agentPhone: e.target.value })}
      />

      <label className="onboard-label" htmlFor="court-mediation" title="提交时站点弹「是否同意先行调解」告知，按此选择">
        先行调解（提交时告知）
      </label>
      <Select id="court-mediation" value={fields.mediation} onChange={(mediation) => edit({ mediation })}>
        {MEDIATION_CHOICES.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </Select>

      <div className="onboard-label" title="RPA 运行时是否弹出浏览器窗口（默认值，立案面板每次运行可临时覆盖）">
        可视化运行（显示浏览器窗口）
      </div>
      <label className="pipeline-meta filing-realsubmit">
        <input type="checkbox" checked={fields.visibleRun} onChange={(e) => edit({ visibleRun: e.target.checked })} />
        {fields.visibleRun ? "可视化：全程可见、可人工干预（推荐）" : "后台静默：不弹窗口、不占屏幕"}
      </label>
      <div className="onboard-note-item">
        关闭可视化后 RPA 在后台静默运行；但自动登录失败或验证码需人工时无法介入，
        会直接报错（请改回可视化重试）。预览确认截图不受影响。
      </div>

      <TabFooter
        result={
          court.message !== null
            ? { ok: court.message.startsWith("✓"), text: court.message, testid: "court-message" }
            : null
        }
        error={error}
        check={{
          label: "测试登录",
          busyLabel: "验证中…",
          busy: court.testing,
          onClick: () => void court.testLogin(batch),
        }}
        save={{
          label: batch ? `保存到批次「${batch}」` : "保存全局账号",
          busyLabel: "保存中…",
          busy: court.saving,
          onClick: () => void court.save(batch),
        }}
        onClose={onClose}
      />
    </>
  );
}

function CopyRow({ batch, court }: { batch: string; court: CourtAccountState }) {
  return (
    <div className="filing-copy">
      <label className="onboard-label" htmlFor="court-copy-source">
        从其他批次复制设置
      </label>
      <div className="onboard-row">
        <Select id="court-copy-source" value={court.copySource} onChange={court.setCopySource}>
          <option value="">选择源批次…</option>
          {court.otherBatches.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
        <button
          type="button"
          className="onboard-cancel"
          title="复制源批次的账号设置与密码到当前批次（覆盖当前批次已存值）"
          disabled={!court.copySource || court.copying}
          onClick={() => void court.copy(batch)}
        >
          {court.copying ? "复制中…" : "复制"}
        </button>
      </div>
    </div>
  );
}

function Select(props: { id: string; value: string; onChange: (value: string) => void; children: React.ReactNode }) {
  return (
    <select id={props.id} className="batch-select" value={props.value} onChange={(e) => props.onChange(e.target.value)}>
      {props.children}
    </select>
  );
}
