import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { AccountDialog } from "./AccountDialog";
import type { AccountRecord } from "./types";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const alertLine = () => document.querySelector('[role="alert"]');
const statusLine = () => document.querySelector('[role="status"]');

const ACCOUNT: AccountRecord = { ok: true, logged_in: true, user: { phone_masked: "139****5678", id: 7 } };
const LOGO = "data:image/png;base64,iVBORw0KGgo=";

beforeEach(() => {
  fake
    .on("account_brand_get", { ok: true, product_name: "合帙", app_title: "合帙法务", logo_url: "" })
    .on("account_brand_save", { ok: true, product_name: "新名", app_title: "", logo_url: "" })
    .on("account_refresh_snapshot", { ok: true })
    .on("account_logout", { ok: true });
});

function show(account: AccountRecord | null = ACCOUNT) {
  const props = { onClose: vi.fn(), onLoggedOut: vi.fn(), onRefreshAccount: vi.fn() };
  const view = render(<AccountDialog visible account={account} {...props} />);
  return { ...props, view };
}

const nameField = () => screen.getByLabelText("产品名（顶栏品牌名）") as HTMLInputElement;
const titleField = () => screen.getByLabelText("窗口标题") as HTMLInputElement;

describe("the account dialog", () => {
  it.each<[string, AccountRecord | null, string]>([
    ["the masked phone", ACCOUNT, "139****5678"],
    ["the user id without a phone", { ok: true, logged_in: true, user: { id: 42 } }, "42"],
    ["a dash with neither", { ok: true, logged_in: true, user: {} }, "—"],
    ["a dash without a record", null, "—"],
  ])("shows %s", (_what, account, shown) => {
    show(account);
    expect(screen.getByTestId("account-phone")).toHaveTextContent(shown);
  });

  it("logs out, then closes", async () => {
    const order: string[] = [];
    const { onLoggedOut, onClose } = show();
    onLoggedOut.mockImplementation(() => order.push("logged out"));
    onClose.mockImplementation(() => order.push("closed"));
    fireEvent.click(screen.getByText("登出", { selector: "button" }));
    await until(() => expect(order).toEqual(["logged out", "closed"]));
  });

  it.each([
    ["the service's error", () => fake.on("account_logout", { ok: false, error: "会话已失效" }), "会话已失效"],
    ["登出失败 without one", () => fake.on("account_logout", { ok: false }), "登出失败"],
    ["the failure text", () => fake.fail("account_logout", "account 无 RESULT 行"), "account 无 RESULT 行"],
  ])("stays logged in and shows %s", async (_what, script, error) => {
    script();
    const { onLoggedOut } = show();
    fireEvent.click(screen.getByText("登出", { selector: "button" }));
    await until(() => expect(screen.getByTestId("logout-error")).toHaveTextContent(error));
    expect(onLoggedOut).not.toHaveBeenCalled();
    expect(screen.getByText("登出", { selector: "button" })).toBeEnabled();
  });

  it("can be closed while logging out", () => {
    fake.hold("account_logout");
    const { onClose } = show();
    fireEvent.click(screen.getByText("登出", { selector: "button" }));
    expect(screen.getByText("登出中…", { selector: "button" })).toBeDisabled();
    const closers = screen.getAllByRole("button", { name: "关闭" });
    expect(closers).toHaveLength(2);
    closers.forEach((b) => fireEvent.click(b));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("the brand section", () => {
  it("reads the stored brand at every showing", async () => {
    const { view, ...props } = show();
    await until(() => expect(nameField().value).toBe("合帙"));
    expect(titleField().value).toBe("合帙法务");
    view.rerender(<AccountDialog visible={false} account={ACCOUNT} {...props} />);
    view.rerender(<AccountDialog visible account={ACCOUNT} {...props} />);
    await settle();
    expect(fake.count("account_brand_get")).toBe(2);
  });

  it.each([
    ["both fields empty: null and null", "", "", { name: null, title: null }],
    ["only a title", "", "我的标题", { name: null, title: "我的标题" }],
    ["both", "新名", "新标题", { name: "新名", title: "新标题" }],
  ])("saves %s", async (_what, name, title, args) => {
    const { onRefreshAccount } = show();
    await until(() => expect(nameField().value).toBe("合帙"));
    fireEvent.change(nameField(), { target: { value: name } });
    fireEvent.change(titleField(), { target: { value: title } });
    fireEvent.click(screen.getByText("保存品牌设置", { selector: "button" }));
    await until(() => expect(statusLine()).toHaveTextContent("已保存，顶栏与窗口标题即时生效"));
    expect(fake.callsOf("account_brand_save")).toEqual([args]);
    expect(onRefreshAccount).toHaveBeenCalledOnce();
    expect(fake.count("account_refresh_snapshot")).toBe(1);
    expect(nameField().value).toBe(name);
  });

  it.each([
    ["the module's error", { ok: false, error: "产品名不能超过 64 个字符" }, "产品名不能超过 64 个字符"],
    ["保存失败 without one", { ok: false }, "保存失败"],
  ])("shows a refused save: %s", async (_what, answer, error) => {
    fake.on("account_brand_save", answer);
    const { onRefreshAccount } = show();
    fireEvent.click(screen.getByText("保存品牌设置", { selector: "button" }));
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(onRefreshAccount).not.toHaveBeenCalled();
  });

  it("takes at most 64 characters per field", () => {
    show();
    expect(nameField()).toHaveAttribute("maxLength", "64");
    expect(titleField()).toHaveAttribute("maxLength", "64");
    expect(nameField()).toHaveAttribute("placeholder", "留空=默认「Wrenby」");
  });

  it("uploads a logo chosen in the native dialog, and a cancelled dialog changes nothing", async () => {
    fake.on("plugin:dialog|open", "/home/u/logo.png").on("account_brand_logo", { ok: true, logo_url: LOGO });
    show();
    await settle();
    fireEvent.click(screen.getByText("上传 logo", { selector: "button" }));
    await until(() => expect(statusLine()).toHaveTextContent("logo 已更新"));
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, filters: [{ name: "图片", extensions: ["png", "jpg", "jpeg"] }] } },
    ]);
    expect(fake.callsOf("account_brand_logo")).toEqual([{ path: "/home/u/logo.png" }]);
    expect(screen.getByAltText("brand logo")).toHaveAttribute("src", LOGO);

    fake.on("plugin:dialog|open", null);
    fireEvent.click(screen.getByText("更换 logo", { selector: "button" }));
    await settle();
    expect(fake.count("account_brand_logo")).toBe(1);
    expect(statusLine()).toHaveTextContent("logo 已更新");
  });

  it("clears the logo back to the default", async () => {
    fake
      .on("account_brand_get", { ok: true, product_name: "", app_title: "", logo_url: LOGO })
      .on("account_brand_logo_clear", { ok: true, product_name: "", app_title: "", logo_url: "" });
    const { onRefreshAccount } = show();
    await until(() => screen.getByText("清除", { selector: "button" }));
    fireEvent.click(screen.getByText("清除", { selector: "button" }));
    await until(() => expect(statusLine()).toHaveTextContent("logo 已清除，回退默认"));
    expect(screen.queryByAltText("brand logo")).toBeNull();
    expect(screen.queryByText("清除", { selector: "button" })).toBeNull();
    expect(screen.getByText("上传 logo", { selector: "button" })).toBeInTheDocument();
    expect(onRefreshAccount).toHaveBeenCalledOnce();
  });

  it.each([
    ["a refused upload", "account_brand_logo", "上传 logo", "logo 上传失败"],
    ["a refused clear", "account_brand_logo_clear", "清除", "清除失败"],
  ])("shows the fallback of %s", async (_what, cmd, button, error) => {
    fake
      .on("account_brand_get", { ok: true, logo_url: button === "清除" ? LOGO : "" })
      .on("plugin:dialog|open", "/x.png")
      .on(cmd, { ok: false });
    show();
    await until(() => screen.getByText(button, { selector: "button" }));
    fireEvent.click(screen.getByText(button, { selector: "button" }));
    await until(() => expect(alertLine()).toHaveTextContent(error));
  });

  it("shows a failed read and leaves the fields empty", async () => {
    fake.fail("account_brand_get", "account 无 RESULT 行");
    show();
    await until(() => expect(alertLine()).toHaveTextContent("account 无 RESULT 行"));
    expect(nameField().value).toBe("");
  });

  it.each([
    ["its error", { ok: false, error: "品牌文件无法读取", product_name: "旧名" }, "品牌文件无法读取"],
    ["no error text", { ok: false, product_name: "旧名" }, "读取品牌设置失败"],
  ])("takes a read that says it failed, with %s, for a failure", async (_what, answer, error) => {
    fake.on("account_brand_get", answer);
    show();
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(nameField().value).toBe("");
  });
});
