import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { announcementDismissedKey, updateDismissedKey } from "../account";
import { App } from "./App";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const WIN_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

const LOGGED_IN = {
  ok: true,
  logged_in: true,
  user: { phone_masked: "138****8000", id: "u1" },
  brand: { name: "", title: "", logo_url: "" },
};

const UP_TO_DATE = {
  ok: true,
  min_version: "0.1.0",
  latest_version: "0.3.1",
  notes: "",
  base_url: "https://dl.example.com/",
  downloads: { macos: "m.dmg", windows: "w.exe" },
};

const SNAPSHOT = "account_refresh_snapshot";

function script() {
  fake
    .on("get_project_root", "/home/u/wrenby")
    .on("account_status", LOGGED_IN)
    .on("plugin:app|version", "0.3.1")
    .on("account_check_update", UP_TO_DATE)
    .on(SNAPSHOT, { ok: true })
    .on("account_fetch_announcements", { ok: true, announcements: [] })
    .on("account_fetch_policies", { ok: true, version_string: "p1", policies: [] })
    .on("account_logout", { ok: true })
    .on("account_brand_get", { ok: true, product_name: "", app_title: "", logo_url: "" })
    .on("account_login", { ok: true })
    .on("plugin:opener|open_url", null);
}

const view = () => screen.queryByTestId("main-view");
const loginCard = () => screen.queryByTestId("login-card");

// Logging out and the phone number live in the account dialog of the top bar.
function logOut() {
  fireEvent.click(screen.getByTestId("account-button"));
  fireEvent.click(screen.getByTestId("logout-button"));
}

// The frame behind the gate is loaded when first drawn. Its code (most of the
// page) is loaded here once, so that the first test to show the main view
// does not spend its wait on transforming modules, which on a busy machine
// takes longer than any draw.
beforeAll(() => import("./Workspace"), 60000);

beforeEach(() => {
  script();
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(WIN_UA);
});

afterEach(() => {
  vi.useRealTimers();
});

async function startLoggedIn() {
  const r = render(<App />);
  await until(() => expect(view()).toBeInTheDocument());
  return r;
}

describe("start", () => {
  it("asks for root, login state, version and update information at once", () => {
    fake.hold("get_project_root");
    fake.hold("account_status");
    fake.hold("plugin:app|version");
    fake.hold("account_check_update");
    render(<App />);
    expect(fake.calls.map((c) => c.cmd).sort()).toEqual([
      "account_check_update",
      "account_status",
      "get_project_root",
      "plugin:app|version",
    ]);
    expect(screen.getByTestId("startup-waiting")).toHaveTextContent("正在检查登录状态…");
  });

  // The entry sends the first check before the page's code has loaded; the
  // gate waits for that one and asks no second time, under StrictMode's
  // double start too. The fake answers "logged in" to any call of its own.
  it.each([
    ["logged out", () => Promise.resolve({ ok: true, logged_in: false }), "login-card"],
    ["failed", () => Promise.reject("启动失败"), "login-card"],
    ["logged in", () => Promise.resolve(LOGGED_IN), "main-view"],
  ])("takes the entry's first login check (%s) and sends none of its own", async (_what, answer, shownId) => {
    let settleFirst: () => void = () => {};
    const first = new Promise<unknown>((resolve) => (settleFirst = () => resolve(answer())));
    first.catch(() => {});
    render(
      <StrictMode>
        <App firstStatus={first} />
      </StrictMode>,
    );
    await settle();
    expect(screen.getByTestId("startup-waiting")).toBeInTheDocument();
    await act(async () => settleFirst());
    await until(() => expect(screen.getByTestId(shownId)).toBeInTheDocument());
    expect(screen.queryByTestId("startup-waiting")).toBeNull();
    // Logged in, the heartbeat's reload of the account comes after its snapshot; none before it.
    const calls = fake.calls.map((c) => c.cmd);
    const firstOwn = calls.indexOf("account_status");
    expect(firstOwn === -1 || firstOwn > calls.indexOf(SNAPSHOT)).toBe(true);
    if (shownId === "login-card") expect(fake.count("account_status")).toBe(0);
  });

  it("shows only the waiting line until the login check ends, though the version record is in", async () => {
    const status = fake.hold("account_status");
    render(<App />);
    await settle();
    expect(fake.count("account_check_update")).toBe(1);
    expect(screen.getByTestId("startup-waiting")).toBeInTheDocument();
    expect(loginCard()).toBeNull();
    await act(async () => status.resolve(LOGGED_IN));
    await until(() => expect(view()).toBeInTheDocument());
    expect(screen.queryByTestId("startup-waiting")).toBeNull();
  });

  it.each([
    ["a failed check", () => fake.fail("account_status", "启动失败")],
    ["a refusal", () => fake.on("account_status", { ok: false, logged_in: true })],
    ["a user not logged in", () => fake.on("account_status", { ok: true, logged_in: false })],
  ])("shows the login card without a notice after %s", async (_what, answer) => {
    answer();
    render(<App />);
    await until(() => expect(loginCard()).toBeInTheDocument());
    expect(screen.queryByTestId("login-notice")).toBeNull();
    expect(fake.count(SNAPSHOT)).toBe(0);
  });

  it("shows the main view with the brand and the version", async () => {
    await startLoggedIn();
    await until(() => expect(screen.getByText("v0.3.1")).toBeInTheDocument());
    expect(screen.getByRole("img", { name: "Wrenby" })).toBeInTheDocument();
    expect(screen.getByTestId("overview")).toHaveTextContent("我的案卷");
    fireEvent.click(screen.getByTestId("account-button"));
    expect(screen.getByTestId("account-phone")).toHaveTextContent("138****8000");
  });

  it("uses the account's brand name when it has one", async () => {
    fake.on("account_status", { ...LOGGED_IN, brand: { name: "合帙法务", title: "", logo_url: "" } });
    await startLoggedIn();
    expect(screen.getByRole("img", { name: "合帙法务" })).toBeInTheDocument();
  });
});

describe("the forced upgrade", () => {
  const TOO_OLD = { ...UP_TO_DATE, min_version: "0.10.0", latest_version: "0.10.2" };

  it("replaces the logged-in application when the version record arrives", async () => {
    const update = fake.hold("account_check_update");
    await startLoggedIn();
    await act(async () => update.resolve(TOO_OLD));
    await until(() => expect(screen.getByTestId("upgrade-notice")).toBeInTheDocument());
    expect(view()).toBeNull();
    expect(loginCard()).toBeNull();
    expect(screen.getByTestId("upgrade-notice")).toHaveTextContent("当前版本 0.3.1 已低于最低支持版本 0.10.0");
    expect(screen.getByTestId("upgrade-download")).toBeInTheDocument();
    expect(screen.getByTestId("upgrade-open-data")).toBeInTheDocument();
  });

  it("offers no download on a system with no installer and no folder without a root", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(LINUX_UA);
    fake.on("account_check_update", TOO_OLD).fail("get_project_root", "x");
    render(<App />);
    await until(() => expect(screen.getByTestId("upgrade-notice")).toBeInTheDocument());
    expect(screen.queryByTestId("upgrade-download")).toBeNull();
    expect(screen.queryByTestId("upgrade-open-data")).toBeNull();
  });

  it.each([
    ["a refused version record", () => fake.on("account_check_update", { ...TOO_OLD, ok: false })],
    ["a failed version check", () => fake.fail("account_check_update", "x")],
    ["an unknown running version", () => fake.on("account_check_update", TOO_OLD).fail("plugin:app|version", "x")],
  ])("never blocks after %s", async (_what, answer) => {
    answer();
    await startLoggedIn();
    await settle();
    expect(screen.queryByTestId("upgrade-notice")).toBeNull();
  });
});

describe("the session heartbeat", () => {
  const fakeClock = () =>
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], now: 1_700_000_000_000 });
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const focus = () => act(() => void window.dispatchEvent(new Event("focus")));
  const beats = () => fake.count(SNAPSHOT);

  it("beats at once, then every five minutes", async () => {
    fakeClock();
    await startLoggedIn();
    expect(beats()).toBe(1);
    await advance(299_999);
    expect(beats()).toBe(1);
    await advance(1);
    expect(beats()).toBe(2);
    await advance(300_000);
    expect(beats()).toBe(3);
  });

  it("beats on focus only a minute after the last beat", async () => {
    fakeClock();
    await startLoggedIn();
    await focus();
    expect(beats()).toBe(1);
    await advance(59_999);
    await focus();
    expect(beats()).toBe(1);
    await advance(1);
    await focus();
    expect(beats()).toBe(2);
    await focus();
    expect(beats()).toBe(2);
  });

  it("keeps the timed beats whatever the focus beats did", async () => {
    fakeClock();
    await startLoggedIn();
    await advance(250_000);
    await focus();
    expect(beats()).toBe(2);
    await advance(50_000);
    expect(beats()).toBe(3);
  });

  it("reloads the account and then the announcements after a live beat", async () => {
    fakeClock();
    fake.on("account_fetch_announcements", {
      ok: true,
      announcements: [{ id: "n1", kind: "info", title: "系统公告", content: "本周六维护" }],
    });
    await startLoggedIn();
    await until(() => expect(screen.getByTestId("announcement-banner")).toHaveTextContent("系统公告：本周六维护"));
    const order = fake.calls
      .map((c) => c.cmd)
      .filter((c) => c === SNAPSHOT || c === "account_status" || c === "account_fetch_announcements");
    expect(order).toEqual(["account_status", SNAPSHOT, "account_status", "account_fetch_announcements"]);
  });

  it.each(["SESSION_EXPIRED", "NOT_LOGGED_IN", "BAD_REFRESH", "HTTP_401", "HTTP_403", "USER_DISABLED"])(
    "ends the session on %s with the notice and stops beating",
    async (code) => {
      fakeClock();
      fake.on(SNAPSHOT, { ok: false, code });
      render(<App />);
      await until(() => expect(screen.getByTestId("login-notice")).toHaveTextContent("登录已过期，请重新登录"));
      expect(view()).toBeNull();
      await advance(600_000);
      await focus();
      expect(beats()).toBe(1);
    },
  );

  it.each([
    ["an unknown code", () => fake.on(SNAPSHOT, { ok: false, code: "HTTP_500" })],
    ["no code", () => fake.on(SNAPSHOT, { ok: false })],
    ["a code in other case", () => fake.on(SNAPSHOT, { ok: false, code: "session_expired" })],
    ["a failed call", () => fake.fail(SNAPSHOT, "网络不可用")],
  ])("changes nothing after %s", async (_what, answer) => {
    fakeClock();
    answer();
    await startLoggedIn();
    await settle();
    expect(view()).toBeInTheDocument();
    expect(fake.count("account_status")).toBe(1);
    await advance(300_000);
    expect(beats()).toBe(2);
    expect(view()).toBeInTheDocument();
  });

  it("stops at logout and starts afresh after the next login", async () => {
    fakeClock();
    await startLoggedIn();
    logOut();
    await until(() => expect(loginCard()).toBeInTheDocument());
    expect(screen.queryByTestId("login-notice")).toBeNull();
    await advance(600_000);
    expect(beats()).toBe(1);

    fireEvent.change(screen.getByTestId("login-phone"), { target: { value: "13800138000" } });
    fireEvent.change(screen.getByTestId("login-code"), { target: { value: "2468" } });
    fireEvent.click(screen.getByTestId("login-consent"));
    fireEvent.click(screen.getByTestId("login-submit"));
    await until(() => expect(view()).toBeInTheDocument());
    expect(beats()).toBe(2);
    await advance(300_000);
    expect(beats()).toBe(3);
  });

  it("lets a late answer of an ended heartbeat change nothing in the next session", async () => {
    fakeClock();
    const snapshots = fake.hold(SNAPSHOT);
    await startLoggedIn();
    logOut();
    await until(() => expect(loginCard()).toBeInTheDocument());
    fireEvent.change(screen.getByTestId("login-phone"), { target: { value: "13800138000" } });
    fireEvent.change(screen.getByTestId("login-code"), { target: { value: "2468" } });
    fireEvent.click(screen.getByTestId("login-consent"));
    fireEvent.click(screen.getByTestId("login-submit"));
    await until(() => expect(view()).toBeInTheDocument());
    expect(snapshots.waiting).toBe(2);
    await act(async () => snapshots.resolve({ ok: false, code: "SESSION_EXPIRED" }));
    await settle();
    expect(view()).toBeInTheDocument();
    await act(async () => snapshots.resolve({ ok: false, code: "SESSION_EXPIRED" }));
    await until(() => expect(screen.getByTestId("login-notice")).toBeInTheDocument());
  });
});

describe("logging out", () => {
  it.each([
    ["the service's error", { ok: false, error: "会话已失效" }, "会话已失效"],
    ["a fallback", { ok: false }, "登出失败"],
  ])("stays in on a refusal and shows %s", async (_what, answer, text) => {
    fake.on("account_logout", answer);
    await startLoggedIn();
    logOut();
    await until(() => expect(screen.getByTestId("logout-error")).toHaveTextContent(text));
    expect(view()).toBeInTheDocument();
  });
});

describe("the update banner", () => {
  const NEWER = { ...UP_TO_DATE, latest_version: "0.4.0", notes: "更快的识别" };

  it("shows a newer version and opens its download", async () => {
    fake.on("account_check_update", NEWER);
    await startLoggedIn();
    const banner = await screen.findByTestId("update-banner");
    expect(banner).toHaveTextContent("发现新版本 v0.4.0：更快的识别");
    fireEvent.click(screen.getByText("去下载"));
    await settle();
    expect(fake.callsOf("plugin:opener|open_url")).toStrictEqual([{ url: "https://dl.example.com/w.exe" }]);
  });

  it("is not shown where there is no installer", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(LINUX_UA);
    fake.on("account_check_update", NEWER);
    await startLoggedIn();
    await settle();
    expect(screen.queryByTestId("update-banner")).toBeNull();
  });

  it("stays dismissed on later starts until another version arrives", async () => {
    fake.on("account_check_update", NEWER);
    const first = await startLoggedIn();
    fireEvent.click(await screen.findByTitle("忽略此版本"));
    expect(screen.queryByTestId("update-banner")).toBeNull();
    expect(localStorage.getItem(updateDismissedKey)).toBe("0.4.0");
    first.unmount();

    const second = await startLoggedIn();
    await settle();
    expect(screen.queryByTestId("update-banner")).toBeNull();
    second.unmount();

    fake.on("account_check_update", { ...NEWER, latest_version: "0.4.1" });
    await startLoggedIn();
    expect(await screen.findByTestId("update-banner")).toHaveTextContent("v0.4.1");
  });
});

describe("the announcement banner", () => {
  const LIST = {
    ok: true,
    announcements: [
      { id: "a1", kind: "warn", title: "停机维护", content: "今晚 22:00" },
      { id: "b2", kind: "info", title: "新功能", content: "" },
    ],
  };

  it("shows one at a time and keeps the dismissals for later starts", async () => {
    fake.on("account_fetch_announcements", LIST);
    const first = await startLoggedIn();
    const banner = await screen.findByTestId("announcement-banner");
    expect(banner).toHaveTextContent("⚠停机维护：今晚 22:00");
    expect(banner).toHaveClass("warn");
    fireEvent.click(screen.getByTitle("关闭公告"));
    expect(screen.getByTestId("announcement-banner")).toHaveTextContent("📣新功能");
    expect(screen.getByTestId("announcement-banner")).toHaveClass("info");
    fireEvent.click(screen.getByTitle("关闭公告"));
    expect(screen.queryByTestId("announcement-banner")).toBeNull();
    expect(JSON.parse(localStorage.getItem(announcementDismissedKey)!)).toEqual(["a1", "b2"]);
    first.unmount();

    await startLoggedIn();
    await settle();
    expect(fake.count("account_fetch_announcements")).toBe(2);
    expect(screen.queryByTestId("announcement-banner")).toBeNull();
  });

  it("ignores stored ids that are not texts", async () => {
    localStorage.setItem(announcementDismissedKey, '[1, null, "b2"]');
    fake.on("account_fetch_announcements", LIST);
    await startLoggedIn();
    expect(await screen.findByTestId("announcement-banner")).toHaveTextContent("停机维护");
    fireEvent.click(screen.getByTitle("关闭公告"));
    expect(screen.queryByTestId("announcement-banner")).toBeNull();
  });

  it("keeps its list when the announcements cannot be fetched", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    fake.on("account_fetch_announcements", LIST);
    await startLoggedIn();
    await screen.findByTestId("announcement-banner");
    fake.fail("account_fetch_announcements", "x");
    await act(() => vi.advanceTimersByTimeAsync(300_000));
    await settle();
    expect(fake.count("account_fetch_announcements")).toBe(2);
    expect(screen.getByTestId("announcement-banner")).toHaveTextContent("停机维护");
  });
});
