import { useState } from "react";
import { answerKey, failureText, refusalOf, useKeyedAnswer } from "../app";
import { accountBrandGet, accountBrandLogo, accountBrandLogoClear, accountBrandSave } from "../app/api";
import { openDialog } from "../app/bridge";
import { BRAND_TEXT_LIMIT, brandOf, brandRefusal, type BrandRecord } from "./brand";

interface Props {
  visible: boolean;
  /** Called after the brand was stored, so the top bar can follow. */
  onChanged: () => void;
}

/** The brand section of the account dialog: product name, window title, logo. */
export function BrandSettings({ visible, onChanged }: Props) {
  if (!visible) return null;
  // Mounted anew at every showing, so each reads the stored brand again.
  return <BrandForm onChanged={onChanged} />;
}

function BrandForm({ onChanged }: { onChanged: () => void }) {
  const [brand, setBrand] = useState<BrandRecord | null>(null);
  const [name, setName] = useState("");
  const [title, setTitle] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");

  // Every showing asks for the stored brand; its answer fills the form.
  useKeyedAnswer<{ brand: unknown } | { failure: unknown }>(
    answerKey("brand"),
    () =>
      accountBrandGet().then(
        (brand: unknown) => ({ brand }),
        (failure: unknown) => ({ failure }),
      ),
    (answer) => {
      if ("failure" in answer) {
        setError(failureText(answer.failure));
        return;
      }
      const refused = refusalOf(answer.brand, "读取品牌设置失败");
      if (refused !== null) {
        setError(refused);
        return;
      }
      const b = brandOf(answer.brand);
      setBrand(b);
      setName(b.product_name);
      setTitle(b.app_title);
    },
  );

  // One brand action at a time; `fallback` is shown for a refusal without a reason.
  async function act(call: () => Promise<unknown>, fallback: string, done: string) {
    setBusy(true);
    try {
      const result = await call();
      const refused = brandRefusal(result, fallback);
      if (refused) {
        setError(refused);
        return;
      }
      setBrand(brandOf(result));
      setNotice(done);
      onChanged();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  function save() {
    setError("");
    setNotice("");
    void act(() => accountBrandSave(name || null, title || null), "保存失败", "已保存，顶栏与窗口标题即时生效");
  }

  async function uploadLogo() {
    setError("");
    let path: unknown;
    try {
      path = await openDialog({ multiple: false, filters: [{ name: "图片", extensions: ["png", "jpg", "jpeg"] }] });
    } catch (e) {
      setError(failureText(e));
      return;
    }
    if (typeof path !== "string" || path === "") return;
    await act(() => accountBrandLogo(path), "logo 上传失败", "logo 已更新");
  }

  function clearLogo() {
    setError("");
    void act(() => accountBrandLogoClear(), "清除失败", "logo 已清除，回退默认");
  }

  const logo = brand?.logo_url ?? "";
  return (
    <div className="brand-settings" data-testid="brand-settings" aria-busy={brand === null && !error}>
      <div className="brand-settings-title">品牌自主（白标）</div>
      <label className="onboard-label" htmlFor="brand-name">
        产品名（顶栏品牌名）
      </label>
      <input
        id="brand-name"
        className="onboard-input"
        maxLength={BRAND_TEXT_LIMIT}
        placeholder="留空=默认「Wrenby」"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <label className="onboard-label" htmlFor="brand-title">
        窗口标题
      </label>
      <input
        id="brand-title"
        className="onboard-input"
        maxLength={BRAND_TEXT_LIMIT}
        placeholder="留空=默认「Wrenby」"
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
      <span className="onboard-label">自定义 logo</span>
      <div className="onboard-row">
        {logo && <img className="brand-logo-preview" src={logo} alt="brand logo" width={28} height={28} />}
        <button type="button" className="onboard-cancel" disabled={busy} onClick={() => void uploadLogo()}>
          {logo ? "更换 logo" : "上传 logo"}
        </button>
        {logo && (
          <button type="button" className="onboard-cancel" disabled={busy} onClick={clearLogo}>
            清除
          </button>
        )}
      </div>
      {notice && (
        <div className="brand-notice" role="status">
          {notice}
        </div>
      )}
      {error && (
        <div className="onboard-err" role="alert">
          {error}
        </div>
      )}
      <div>
        <button type="button" className="onboard-primary" disabled={busy} onClick={save}>
          {busy ? "保存中…" : "保存品牌设置"}
        </button>
      </div>
    </div>
  );
}
