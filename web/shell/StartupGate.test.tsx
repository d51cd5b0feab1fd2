import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { VersionInfo } from "../account";
import { StartupGate, type StartupGateProps } from "./StartupGate";
import { fake } from "../app/testing/fakeBridge";
import { settle } from "../app/testing/until";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const INFO: VersionInfo = {
  ok: true,
  min_version: "0.5.0",
  latest_version: "0.6.2",
  notes: "必须升级：修复数据问题",
  base_url: "https://dl.example.com/",
  downloads: { windows: "w.exe", macos: "m.dmg" },
};

function gate(over: Partial<StartupGateProps> = {}) {
  const props: StartupGateProps = {
    mustUpgrade: false,
    appVersion: "0.3.1",
    versionInfo: INFO,
    downloadUrl: "https://dl.example.com/w.exe",
    root: "/home/u/wrenby",
    authChecked: true,
    loggedIn: true,
    loginNotice: "",
    onLoggedIn: () => {},
    children: <div data-testid="the-app">app</div>,
    ...over,
  };
  fake.on("account_fetch_policies", { ok: false });
  render(<StartupGate {...props} />);
}

function shown(): string[] {
  return ["upgrade-notice", "startup-waiting", "login-card", "the-app"].filter((id) => screen.queryByTestId(id));
}

describe("the gate's decision", () => {
  it.each([
    [true, false, false, "upgrade-notice"],
    [true, true, false, "upgrade-notice"],
    [true, true, true, "upgrade-notice"],
    [false, false, false, "startup-waiting"],
    [false, false, true, "startup-waiting"],
    [false, true, false, "login-card"],
    [false, true, true, "the-app"],
  ])("mustUpgrade %s, authChecked %s, loggedIn %s: only %s", (mustUpgrade, authChecked, loggedIn, expected) => {
    gate({ mustUpgrade, authChecked, loggedIn });
    expect(shown()).toEqual([expected]);
  });

  it("shows the waiting line alone, without a card", () => {
    gate({ authChecked: false });
    const waiting = screen.getByTestId("startup-waiting");
    expect(waiting).toHaveTextContent("正在检查登录状态…");
    expect(waiting).toHaveClass("onboard-overlay");
    expect(waiting.querySelector(".onboard-modal")).toBeNull();
  });

  it("hands the login notice to the login card", () => {
    gate({ loggedIn: false, loginNotice: "登录已过期，请重新登录" });
    expect(screen.getByTestId("login-notice")).toHaveTextContent("登录已过期，请重新登录");
  });
});

describe("the forced-upgrade notice", () => {
  it("names the versions and the notes, and has no way to close", () => {
    gate({ mustUpgrade: true });
    const notice = screen.getByTestId("upgrade-notice");
    expect(notice).toHaveTextContent("需要升级版本");
    expect(notice).toHaveTextContent("当前版本 0.3.1 已低于最低支持版本 0.5.0， 请升级到最新版本 0.6.2 后继续使用。");
    expect(notice).toHaveTextContent("更新说明：必须升级：修复数据问题");
    expect(notice).toHaveTextContent("升级不会丢失数据：批次与配置保存在独立数据目录，不受安装/卸载影响。");
    expect(notice.querySelector(".onboard-close")).toBeNull();
    expect(screen.queryByText("×")).toBeNull();
  });

  it("leaves the notes out when there are none", () => {
    gate({ mustUpgrade: true, versionInfo: { ...INFO, notes: "" } });
    expect(screen.getByTestId("upgrade-notice")).not.toHaveTextContent("更新说明：");
  });

  it.each([
    ["both buttons", "https://dl.example.com/w.exe", "/data", ["upgrade-download", "upgrade-open-data"]],
    ["no download address: no download button", "", "/data", ["upgrade-open-data"]],
    ["no project root: no folder button", "https://dl.example.com/w.exe", "", ["upgrade-download"]],
    ["neither", "", "", []],
  ])("%s", (_what, downloadUrl, root, buttons) => {
    gate({ mustUpgrade: true, downloadUrl, root });
    expect(["upgrade-download", "upgrade-open-data"].filter((id) => screen.queryByTestId(id))).toEqual(buttons);
  });

  it("opens the download in the browser and the project root in the file manager", async () => {
    gate({ mustUpgrade: true, downloadUrl: "https://dl.example.com/w.exe", root: "/home/u/wrenby" });
    fake.on("plugin:opener|open_url", null).on("plugin:opener|open_path", null);
    fireEvent.click(screen.getByText("下载新版本"));
    fireEvent.click(screen.getByText("打开数据目录"));
    await settle();
    expect(fake.callsOf("plugin:opener|open_url")).toStrictEqual([{ url: "https://dl.example.com/w.exe" }]);
    expect(fake.callsOf("plugin:opener|open_path")).toStrictEqual([{ path: "/home/u/wrenby" }]);
    expect(screen.getByTestId("upgrade-notice")).toBeInTheDocument();
  });
});
