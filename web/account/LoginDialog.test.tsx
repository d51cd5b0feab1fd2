import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { LoginDialog } from "./LoginDialog";
import { smsCountdownKey } from "./smsCountdown";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const POLICIES = {
  ok: true,
  version_string: "2024.06",
  policies: [
    { doc_type: "user_agreement", version: "v3", content: "# 用户协议\n请**仔细阅读**。" },
    { doc_type: "privacy_policy", version: "v2", content: "## 隐私\n我们保护您的数据。" },
  ],
};

function show(notice = "") {
  const onLoggedIn = vi.fn();
  render(<LoginDialog notice={notice} onLoggedIn={onLoggedIn} />);
  return { onLoggedIn };
}

const phone = () => screen.getByTestId("login-phone") as HTMLInputElement;
const code = () => screen.getByTestId("login-code") as HTMLInputElement;
const sendButton = () => screen.getByTestId("login-send-code") as HTMLButtonElement;
const submit = () => screen.getByTestId("login-submit") as HTMLButtonElement;
const type = (input: HTMLInputElement, value: string) => fireEvent.change(input, { target: { value } });

async function fillAndConsent(p = "13800138000", c = "123456") {
  type(phone(), p);
  type(code(), c);
  fireEvent.click(screen.getByTestId("login-consent"));
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the login card", () => {
  it("shows its head, fields and an empty state", async () => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    expect(screen.getByText("登录 · Wrenby")).toBeInTheDocument();
    expect(phone()).toHaveAttribute("placeholder", "请输入手机号");
    expect(code()).toHaveAttribute("placeholder", "短信验证码");
    expect(phone().value).toBe("");
    expect(screen.getByTestId("login-consent")).not.toBeChecked();
    expect(screen.queryByTestId("login-notice")).toBeNull();
    expect(sendButton()).toHaveTextContent("获取验证码");
    expect(submit()).toHaveTextContent("登录 / 注册");
    await settle();
    expect(fake.count("account_fetch_policies")).toBe(1);
  });

  it("opens with the focus in the phone field", () => {
    fake.on("account_fetch_policies", POLICIES);
    show("登录已过期，请重新登录");
    expect(document.activeElement).toBe(phone());
  });

  it("shows a notice in its information style", () => {
    fake.on("account_fetch_policies", POLICIES);
    show("登录已过期，请重新登录");
    const notice = screen.getByTestId("login-notice");
    expect(notice).toHaveTextContent("登录已过期，请重新登录");
    expect(notice).toHaveClass("login-notice");
    expect(notice).not.toHaveClass("onboard-err");
  });

  it.each([
    ["letters and blanks are dropped", "138 0013 80ab00", "13800138000"],
    ["a twelfth digit is refused", "138001380001", "13800138000"],
    ["full-width and punctuation are dropped", "+86-138", "86138"],
  ])("phone field: %s", (_what, typed, kept) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    type(phone(), typed);
    expect(phone().value).toBe(kept);
  });

  it.each([
    ["letters are dropped", "12a3 4", "1234"],
    ["a ninth digit is refused", "123456789", "12345678"],
  ])("code field: %s", (_what, typed, kept) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    type(code(), typed);
    expect(code().value).toBe(kept);
  });

  it.each([
    ["", true],
    ["1380013800", true],
    ["23800138000", true],
    ["13800138000", false],
  ])("the request button with phone %j is disabled: %s", (typed, disabled) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    type(phone(), typed);
    expect(sendButton().disabled).toBe(disabled);
  });
});

describe("logging in", () => {
  it("stays disabled until the consent box is ticked", () => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    expect(submit()).toBeDisabled();
    fireEvent.click(screen.getByTestId("login-consent"));
    expect(submit()).toBeEnabled();
  });

  it.each([
    ["an empty phone", "", "1234", "请输入 11 位手机号"],
    ["a phone of ten digits", "1380013800", "1234", "请输入 11 位手机号"],
    ["a phone not starting with 1", "23800138000", "1234", "请输入 11 位手机号"],
    ["no code", "13800138000", "", "请输入验证码"],
    ["a code of three digits", "13800138000", "123", "请输入验证码"],
  ])("refuses %s with its text and calls nothing", async (_what, p, c, text) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    await fillAndConsent(p, c);
    fireEvent.click(submit());
    expect(screen.getByTestId("login-error")).toHaveTextContent(text);
    await settle();
    expect(fake.count("account_login")).toBe(0);
  });

  // [case, phone, code, the field then edited, the error left]
  it.each([
    ["the phone's error goes once the phone is edited", "1380013800", "1234", "phone", null],
    ["the phone's error stays while the code is edited", "1380013800", "1234", "code", "请输入 11 位手机号"],
    ["the code's error goes once the code is edited", "13800138000", "", "code", null],
    ["the code's error stays while the phone is edited", "13800138000", "", "phone", "请输入验证码"],
  ])("%s", async (_what, p, c, edited, left) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    await fillAndConsent(p, c);
    fireEvent.click(submit());
    expect(screen.getByTestId("login-error")).toBeInTheDocument();
    type(edited === "phone" ? phone() : code(), edited === "phone" ? "13800138001" : "5678");
    expect(screen.queryByTestId("login-error")?.textContent ?? null).toBe(left);
  });

  it("keeps the service's refusal of a login while a field is edited", async () => {
    fake.on("account_fetch_policies", POLICIES).on("account_login", { ok: false, error: "验证码错误" });
    show();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() => expect(screen.getByTestId("login-error")).toHaveTextContent("验证码错误"));
    type(phone(), "13800138001");
    expect(screen.getByTestId("login-error")).toHaveTextContent("验证码错误");
  });

  it("logs in with the consent version of the first policy fetch", async () => {
    fake.on("account_fetch_policies", POLICIES).on("account_login", { ok: true });
    const { onLoggedIn } = show();
    await settle();
    await fillAndConsent("13800138000", "4321");
    fireEvent.click(submit());
    await until(() => expect(onLoggedIn).toHaveBeenCalledTimes(1));
    expect(fake.callsOf("account_login")).toStrictEqual([
      { phone: "13800138000", code: "4321", consentPolicyVersion: "2024.06" },
    ]);
    expect(fake.count("account_fetch_policies")).toBe(1);
  });

  it("asks for the policies again at login when the first fetch failed", async () => {
    let calls = 0;
    fake
      .on("account_fetch_policies", () => (++calls === 1 ? Promise.reject("网络错误") : POLICIES))
      .on("account_login", { ok: true });
    const { onLoggedIn } = show();
    await settle();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() => expect(onLoggedIn).toHaveBeenCalled());
    expect(fake.count("account_fetch_policies")).toBe(2);
    expect(fake.callsOf("account_login")[0].consentPolicyVersion).toBe("2024.06");
  });

  it("logs in without a consent version when no fetch gives one", async () => {
    fake.on("account_fetch_policies", { ok: false, error: "x" }).on("account_login", { ok: true });
    const { onLoggedIn } = show();
    await settle();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() => expect(onLoggedIn).toHaveBeenCalled());
    expect(fake.callsOf("account_login")[0].consentPolicyVersion).toBeNull();
  });

  it.each([
    ["the service's error", { ok: false, error: "验证码错误" }, "验证码错误"],
    ["a fallback for an empty error", { ok: false, error: "" }, "登录失败"],
    ["a fallback for a missing error", { ok: false }, "登录失败"],
  ])("shows %s on a refusal", async (_what, answer, text) => {
    fake.on("account_fetch_policies", POLICIES).on("account_login", answer);
    const { onLoggedIn } = show();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() => expect(screen.getByTestId("login-error")).toHaveTextContent(text));
    expect(onLoggedIn).not.toHaveBeenCalled();
    expect(submit()).toHaveTextContent("登录 / 注册");
  });

  it("shows a failed call's text verbatim", async () => {
    fake.on("account_fetch_policies", POLICIES).fail("account_login", "模块 atoms.account 未输出 RESULT 行");
    show();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() =>
      expect(screen.getByTestId("login-error")).toHaveTextContent("模块 atoms.account 未输出 RESULT 行"),
    );
  });

  it("is busy while the login runs", async () => {
    fake.on("account_fetch_policies", POLICIES);
    const held = fake.hold("account_login");
    show();
    await settle();
    await fillAndConsent();
    fireEvent.click(submit());
    await until(() => expect(submit()).toHaveTextContent("登录中…"));
    expect(submit()).toBeDisabled();
    expect(sendButton()).toBeDisabled();
    await act(async () => held.resolve({ ok: false, error: "x" }));
    await until(() => expect(submit()).toHaveTextContent("登录 / 注册"));
  });
});

describe("the resend countdown", () => {
  const fakeClock = () =>
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], now: 1_700_000_000_000 });

  async function requestCode() {
    type(phone(), "13800138000");
    fireEvent.click(sendButton());
    await settle();
  }

  it("waits 60 seconds after a sent code and stores the deadline", async () => {
    fakeClock();
    fake.on("account_fetch_policies", POLICIES).on("account_send_code", { ok: true });
    show();
    await requestCode();
    expect(fake.callsOf("account_send_code")).toStrictEqual([{ phone: "13800138000" }]);
    expect(sendButton()).toHaveTextContent("60s 后重发");
    expect(sendButton()).toBeDisabled();
    expect(localStorage.getItem(smsCountdownKey)).toBe(String(1_700_000_000_000 + 60_000));
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(sendButton()).toHaveTextContent("59s 后重发");
  });

  it("ends at the deadline and forgets it", async () => {
    fakeClock();
    fake.on("account_fetch_policies", POLICIES).on("account_send_code", { ok: true });
    show();
    await requestCode();
    await act(() => vi.advanceTimersByTimeAsync(59_500));
    expect(sendButton()).toHaveTextContent("1s 后重发");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(sendButton()).toHaveTextContent("获取验证码");
    expect(sendButton()).toBeEnabled();
    expect(localStorage.getItem(smsCountdownKey)).toBeNull();
  });

  it.each([
    [
      "retry_after 120 starts a wait of 120 s",
      { ok: false, error: "请求过于频繁", retry_after: 120 },
      "120s 后重发",
      "请求过于频繁",
    ],
    ["retry_after 0 starts none", { ok: false, error: "请求过于频繁", retry_after: 0 }, "获取验证码", "请求过于频繁"],
    ["no retry_after starts none", { ok: false }, "获取验证码", "验证码发送失败"],
    ["a retry_after that is no number starts none", { ok: false, error: "e", retry_after: "30" }, "获取验证码", "e"],
  ])("a refusal: %s", async (_what, answer, label, error) => {
    fakeClock();
    fake.on("account_fetch_policies", POLICIES).on("account_send_code", answer);
    show();
    await requestCode();
    expect(sendButton()).toHaveTextContent(label);
    expect(screen.getByTestId("login-error")).toHaveTextContent(error);
  });

  it("shows a failed request's text and starts no wait", async () => {
    fakeClock();
    fake.on("account_fetch_policies", POLICIES).fail("account_send_code", "启动 Python 失败");
    show();
    await requestCode();
    expect(screen.getByTestId("login-error")).toHaveTextContent("启动 Python 失败");
    expect(sendButton()).toHaveTextContent("获取验证码");
  });

  it("drops a failed request's text once the number it was for is edited", async () => {
    fakeClock();
    fake.on("account_fetch_policies", POLICIES).on("account_send_code", { ok: false, error: "该号码已被限制" });
    show();
    await requestCode();
    expect(screen.getByTestId("login-error")).toHaveTextContent("该号码已被限制");
    type(code(), "1234");
    expect(screen.getByTestId("login-error")).toHaveTextContent("该号码已被限制");
    type(phone(), "13900139000");
    expect(screen.queryByTestId("login-error")).toBeNull();
  });

  it.each([
    ["a wait begun before a restart goes on", String(1_700_000_000_000 + 42_000), "42s 后重发"],
    ["a deadline in the past is ignored", String(1_700_000_000_000 - 1), "获取验证码"],
    ["an unreadable value is ignored", "soon", "获取验证码"],
  ])("%s", (_what, stored, label) => {
    fakeClock();
    localStorage.setItem(smsCountdownKey, stored);
    fake.on("account_fetch_policies", POLICIES);
    show();
    type(phone(), "13800138000");
    expect(sendButton()).toHaveTextContent(label);
  });
});

describe("the policies", () => {
  it.each([
    ["《用户协议》", "用户协议", "v3", "仔细阅读"],
    ["《隐私政策》", "隐私政策", "v2", "我们保护您的数据。"],
  ])("%s opens its document over the card", async (link, title, version, body) => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    fireEvent.click(screen.getByText(link));
    const dialog = await screen.findByTestId("policy-dialog");
    await until(() => expect(dialog).toHaveTextContent(body));
    expect(dialog).toHaveTextContent(title);
    expect(dialog).toHaveTextContent(version);
    expect(screen.getByTestId("login-card")).toBeInTheDocument();
  });

  it("fetches afresh at every showing and closes on a click outside", async () => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    await settle();
    fireEvent.click(screen.getByText("《用户协议》"));
    const dialog = await screen.findByTestId("policy-dialog");
    await settle();
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByTestId("policy-dialog")).toBeNull();
    fireEvent.click(screen.getByText("《用户协议》"));
    await settle();
    expect(fake.count("account_fetch_policies")).toBe(3);
  });

  it.each([
    [
      "a type missing from the list",
      { ok: true, policies: [POLICIES.policies[1]] },
      "暂未获取到协议正文，请检查网络后重试",
    ],
    ["a refusal with its error", { ok: false, error: "服务维护中" }, "服务维护中"],
    ["a refusal without an error", { ok: false }, "协议加载失败，请稍后重试"],
  ])("shows a notice for %s", async (_what, answer, text) => {
    fake.on("account_fetch_policies", answer);
    show();
    fireEvent.click(screen.getByText("《用户协议》"));
    const dialog = await screen.findByTestId("policy-dialog");
    await until(() => expect(dialog).toHaveTextContent(text));
    expect(dialog).not.toHaveTextContent("加载中…");
  });

  it("shows 加载中… while the fetch runs", async () => {
    fake.on("account_fetch_policies", POLICIES);
    show();
    await settle();
    const held = fake.hold("account_fetch_policies");
    fireEvent.click(screen.getByText("《隐私政策》"));
    expect(await screen.findByText("加载中…")).toBeInTheDocument();
    await act(async () => held.resolve(POLICIES));
    await until(() => expect(screen.queryByText("加载中…")).toBeNull());
  });
});
