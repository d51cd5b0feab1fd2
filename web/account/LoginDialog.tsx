import { useEffect, useState } from "react";
import { ModalFrame, answerKey, failureText, useKeyedLoad } from "../app";
import { accountFetchPolicies, accountLogin, accountSendCode } from "../app/api";
import { policiesOf, sendCodeOf, serviceAnswerOf } from "./answers";
import {
  CODE_MAX,
  DEFAULT_RESEND_SECONDS,
  NO_LOGIN_ERROR,
  PHONE_MAX,
  digitsOnly,
  errorAfterEdit,
  isValidCode,
  isValidPhone,
  type LoginError,
} from "./loginRules";
import { PolicyDialog } from "./PolicyDialog";
import { useSmsCountdown } from "./smsCountdown";
import { text } from "./types";

interface Props {
  notice: string;
  onLoggedIn: () => void;
}

function policyVersionOf(r: unknown): string | null {
  const p = policiesOf(r);
  return p.ok === true && p.version_string ? p.version_string : null;
}

/** The login card: phone number, SMS code and consent to the service's policies. */
export function LoginDialog({ notice, onLoggedIn }: Props) {
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<LoginError>(NO_LOGIN_ERROR);
  const [policyShown, setPolicyShown] = useState<string | null>(null);
  // The version consented to: asked as the card opens, and again at the login when it had none.
  const policies = useKeyedLoad(answerKey("policy-version"), () => accountFetchPolicies().then(policyVersionOf));
  const countdown = useSmsCountdown();

  // The start-up benchmark reads when the card was first drawn.
  useEffect(() => {
    performance.mark("login-card-shown");
  }, []);

  const waiting = countdown.remaining > 0;
  const phoneValid = isValidPhone(phone);

  async function sendCode() {
    setError(NO_LOGIN_ERROR);
    setBusy(true);
    try {
      const r = sendCodeOf(await accountSendCode(phone));
      if (r.ok === true) {
        countdown.start(DEFAULT_RESEND_SECONDS);
      } else {
        const retry = r.retry_after;
        if (typeof retry === "number" && retry > 0) countdown.start(retry);
        setError({ text: text(r.error) || "验证码发送失败", field: "phone" });
      }
    } catch (e) {
      setError({ text: failureText(e), field: "phone" });
    } finally {
      setBusy(false);
    }
  }

  async function login() {
    setError(NO_LOGIN_ERROR);
    if (!isValidPhone(phone)) {
      setError({ text: "请输入 11 位手机号", field: "phone" });
      return;
    }
    if (!isValidCode(code)) {
      setError({ text: "请输入验证码", field: "code" });
      return;
    }
    setBusy(true);
    try {
      let version = policies.value ?? null;
      if (!version) {
        try {
          version = policyVersionOf(await accountFetchPolicies());
        } catch {
          // Logging in without a consent version is still allowed.
        }
      }
      const r = serviceAnswerOf(await accountLogin(phone, code, version));
      if (r.ok === true) onLoggedIn();
      else setError({ text: failureText(text(r.error) || "登录失败", [code]), field: null });
    } catch (e) {
      setError({ text: failureText(e, [code]), field: null });
    } finally {
      setBusy(false);
    }
  }

  return (
    <>
      <ModalFrame
        title="登录 · Wrenby"
        className="login-card"
        testId="login-card"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy && consent) void login();
        }}
      >
        {notice && (
          <div className="login-notice" data-testid="login-notice" role="status">
            {notice}
          </div>
        )}
        <label className="onboard-label" htmlFor="login-phone">
          手机号
        </label>
        <input
          id="login-phone"
          className="onboard-input"
          data-testid="login-phone"
          inputMode="numeric"
          autoComplete="tel"
          maxLength={PHONE_MAX}
          placeholder="请输入手机号"
          value={phone}
          autoFocus
          onChange={(e) => {
            setPhone(digitsOnly(e.target.value, PHONE_MAX));
            setError((old) => errorAfterEdit(old, "phone"));
          }}
        />
        <div className="onboard-row login-code-row">
          <input
            className="onboard-input login-code-input"
            data-testid="login-code"
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={CODE_MAX}
            placeholder="短信验证码"
            aria-label="短信验证码"
            value={code}
            onChange={(e) => {
              setCode(digitsOnly(e.target.value, CODE_MAX));
              setError((old) => errorAfterEdit(old, "code"));
            }}
          />
          <button
            type="button"
            className="onboard-cancel login-send"
            data-testid="login-send-code"
            disabled={busy || waiting || !phoneValid}
            onClick={() => void sendCode()}
          >
            {waiting ? `${countdown.remaining}s 后重发` : "获取验证码"}
          </button>
        </div>
        {error.text && (
          <div className="onboard-err" data-testid="login-error" role="alert">
            {error.text}
          </div>
        )}
        <div className="login-consent">
          <label>
            <input
              type="checkbox"
              data-testid="login-consent"
              checked={consent}
              onChange={(e) => setConsent(e.target.checked)}
            />
            我已阅读并同意
          </label>
          <button type="button" className="login-link" onClick={() => setPolicyShown("user_agreement")}>
            《用户协议》
          </button>
          与
          <button type="button" className="login-link" onClick={() => setPolicyShown("privacy_policy")}>
            《隐私政策》
          </button>
        </div>
        <div className="onboard-actions">
          <button
            type="submit"
            className="onboard-primary login-submit"
            data-testid="login-submit"
            disabled={busy || !consent}
          >
            {busy ? "登录中…" : "登录 / 注册"}
          </button>
        </div>
      </ModalFrame>
      <PolicyDialog visible={policyShown !== null} docType={policyShown ?? ""} onClose={() => setPolicyShown(null)} />
    </>
  );
}
