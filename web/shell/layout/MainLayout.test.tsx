import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountRecord } from "../../account";
import { DEFAULT_LOGO } from "../brand";
import { fake } from "../../app/testing/fakeBridge";
import { renderInFrame } from "../../app/testing/frame";
import { settle, until } from "../../app/testing/until";
import { layoutProps } from "../testing/layoutProps";
import { MainLayout } from "./MainLayout";
import type { MainLayoutProps } from "./mainLayoutProps";

vi.mock("../../app/bridge", () => import("../../app/testing/fakeBridge"));

const ACCOUNT: AccountRecord = { ok: true, logged_in: true, user: { phone_masked: "138****8000" }, brand: {} };

function props(over: Partial<MainLayoutProps> = {}): MainLayoutProps {
  return layoutProps({ account: ACCOUNT, ...over });
}

beforeEach(() => {
  fake
    .on("list_batches", { ok: true, batches: [{ name: "示例批次", output_dir: "/o", cases_dir: "/c" }] })
    .on("batch_progress_stats", { case_count: 2, steps: {} })
    .on("inspect_dashboard", { cases: [{ name: "张三", party_id: "P1" }] })
    .on("list_cases", ["001张三", "002李四"])
    .on("pipeline_run_record", null)
    .on("caselist_list_aliases", { aliases: {} })
    .on("console_tail", [])
    .on("console_append", null)
    .on("plugin:window|set_title", null);
});

async function show(over: Partial<MainLayoutProps> = {}) {
  const frame = renderInFrame(<MainLayout {...props(over)} />);
  await settle();
  return frame;
}

const crumb = () => screen.getByTestId("topbar-crumb").textContent;
const tabs = () => screen.getAllByRole("tab");

async function openSampleCase() {
  fireEvent.click(screen.getByRole("button", { name: "打开" }));
  await settle();
  fireEvent.click(screen.getByText("001张三"));
  await settle();
}

describe("the top bar", () => {
  it("reads the place: the global view, a batch, a case of the batch", async () => {
    await show();
    expect(crumb()).toBe("全局配置");
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    expect(crumb()).toBe("示例批次");
    fireEvent.click(screen.getByText("001张三"));
    await settle();
    expect(crumb()).toBe("示例批次›001张三");
  });

  it("shows our name and sets our title without a brand, and follows a new brand title", async () => {
    const { rerender } = await show();
    expect(screen.getByRole("img", { name: "Wrenby" })).toHaveAttribute("src", DEFAULT_LOGO);
    expect(fake.callsOf("plugin:window|set_title")).toEqual([{ title: "Wrenby" }]);
    rerender(<MainLayout {...props({ account: { ...ACCOUNT, brand: { name: "合帙", title: "合帙法务" } } })} />);
    await settle();
    expect(screen.getByRole("img", { name: "合帙" })).toBeInTheDocument();
    expect(fake.callsOf("plugin:window|set_title").at(-1)).toEqual({ title: "合帙法务" });
  });

  it("keeps the default logo once the brand's logo failed, even for a new address", async () => {
    const brand = (logo_url: string) => ({ account: { ...ACCOUNT, brand: { name: "B", logo_url } } });
    const { rerender } = await show(brand("https://x.example/a.png"));
    const img = () => screen.getByRole("img", { name: "B" });
    expect(img()).toHaveAttribute("src", "https://x.example/a.png");
    fireEvent.error(img());
    expect(img()).toHaveAttribute("src", DEFAULT_LOGO);
    rerender(<MainLayout {...props(brand("https://x.example/b.png"))} />);
    expect(img()).toHaveAttribute("src", DEFAULT_LOGO);
  });

  it("opens the account dialog from 👤 and the model settings from ⚙ 设置", async () => {
    fake
      .on("account_brand_get", { ok: true, product_name: "", app_title: "", logo_url: "" })
      .on("list_models", { ok: true, models: {}, routing: {} });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "账号" }));
    expect(screen.getByTestId("account-dialog")).toHaveTextContent("138****8000");
    fireEvent.click(within(screen.getByTestId("account-dialog")).getAllByRole("button", { name: "关闭" })[0]);
    expect(screen.queryByTestId("account-dialog")).toBeNull();
    const settings = screen.getByRole("button", { name: "⚙ 设置" });
    expect(settings).toHaveAttribute("title", "模型设置（多模型连接与路由）");
    fireEvent.click(settings);
    await settle();
    expect(screen.getByTestId("model-settings")).toHaveTextContent("暂无模型，点「添加模型」");
    expect(fake.count("list_models")).toBe(1);
  });

  it.each([
    ["no account", null],
    ["an account not logged in", { ok: true, logged_in: false }],
  ])("has no account area for %s", async (_what, account) => {
    await show({ account });
    expect(screen.queryByTestId("account-button")).toBeNull();
  });
});

describe("the glue", () => {
  it("loads the batch list once and lets the console follow the selected batch", async () => {
    const { probe } = await show();
    expect(fake.count("list_batches")).toBe(1);
    expect(probe.batch.batches.map((b) => b.name)).toEqual(["示例批次"]);
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    expect(probe.console.activeBatch).toBe("示例批次");
    fireEvent.click(screen.getByRole("button", { name: "⌂ 总览" }));
    await settle();
    expect(probe.console.activeBatch).toBeNull();
    expect(fake.count("list_batches")).toBe(1);
  });

  it("tells the console when the batch list cannot be loaded", async () => {
    fake.fail("list_batches", "批次库格式错误: x");
    const { probe } = await show();
    expect(probe.console.messages.map((m) => [m.content, m.variant])).toEqual([
      ["[listBatches] 批次库格式错误: x", "error"],
    ]);
  });

  it.each([
    ["its error", { ok: false, error: "批次库格式错误: y" }, "[listBatches] 批次库格式错误: y"],
    ["no error text", { ok: false, batches: [{ name: "旧批次" }] }, "[listBatches] 读取批次列表失败"],
  ])("takes a batch list answer that says it failed, with %s, for a failure", async (_what, answer, line) => {
    fake.on("list_batches", answer);
    const { probe } = await show();
    expect(probe.batch.batches).toEqual([]);
    expect(probe.console.messages.map((m) => [m.content, m.variant])).toEqual([[line, "error"]]);
  });

  it("shows the sample batch's cases in the sidebar once it is opened", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    expect(within(screen.getByTestId("case-list")).getByText("案件（2）")).toBeInTheDocument();
  });
});

describe("the tab bar", () => {
  it("shows a case tab's batch and folder as its tooltip, and the overview without a close mark", async () => {
    await show();
    await openSampleCase();
    expect(tabs().map((t) => t.textContent)).toEqual(["⌂总览", "▤示例批次×", "◈张三×"]);
    expect(tabs()[2]).toHaveAttribute("title", "示例批次 / 001张三");
    expect(tabs()[2]).toHaveClass("tab-item", "active");
    expect(tabs()[0]).toHaveClass("pinned");
    expect(within(screen.getByTestId("case-workspace")).getByText("001张三")).toHaveProperty("tagName", "CODE");
  });

  it("closes a tab from its mark without making it active first", async () => {
    const { probe } = await show();
    await openSampleCase();
    fireEvent.click(within(tabs()[1]).getByTitle("关闭"));
    expect(tabs()).toHaveLength(2);
    expect(probe.tabs.active.title).toBe("张三");
  });

  it("offers the case identifier only for a case tab that joins a case", async () => {
    await show();
    await openSampleCase();
    fireEvent.click(screen.getByText("002李四"));
    await settle();
    const menuOf = (i: number) => {
      fireEvent.contextMenu(tabs()[i]);
      return within(screen.getByRole("menu"))
        .getAllByRole("menuitem")
        .map((b) => b.textContent);
    };
    expect(menuOf(0)).toEqual(["关闭", "关闭其他", "关闭右侧"]);
    expect(menuOf(1)).toEqual(["关闭", "关闭其他", "关闭右侧"]);
    expect(menuOf(2)).toEqual(["关闭", "关闭其他", "关闭右侧", "复制案件识别码"]);
    expect(menuOf(3)).toEqual(["关闭", "关闭其他", "关闭右侧"]);
  });

  it("closes the menu on any click, and its 关闭 does nothing for the overview", async () => {
    await show();
    await openSampleCase();
    fireEvent.contextMenu(tabs()[0]);
    fireEvent.click(screen.getByRole("menuitem", { name: "关闭" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(tabs()).toHaveLength(3);
    fireEvent.contextMenu(tabs()[1]);
    act(() => void window.dispatchEvent(new MouseEvent("click")));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("copies the case identifier", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await show();
    await openSampleCase();
    fireEvent.contextMenu(tabs()[2]);
    fireEvent.click(screen.getByRole("menuitem", { name: "复制案件识别码" }));
    expect(writeText).toHaveBeenCalledWith("P1");
  });
});

describe("the runs' output and the console", () => {
  it("listens to the output lines while shown and puts them in the drawer", async () => {
    const { view } = await show();
    expect(fake.listenerCount("atom:log")).toBe(1);
    act(() => fake.emit("atom:log", "[run] python3 -m atoms.extract --folder 001张三"));
    act(() => fake.emit("atom:log", "PAUSED"));
    const drawer = screen.getByTestId("console-drawer");
    await until(() =>
      expect([...drawer.querySelectorAll(".chat-content")].map((c) => c.textContent)).toEqual([
        "[run] python3 -m atoms.extract --folder 001张三",
        "已暂停",
      ]),
    );
    view.unmount();
    await settle();
    expect(fake.listenerCount("atom:log")).toBe(0);
  });

  it("takes slash commands from the drawer's input, and shows the selected batch as its context", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    expect(document.querySelector(".console-drawer-ctx")?.textContent).toBe("示例批次");
    const input = screen.getByPlaceholderText("输入 /help 查看命令...");
    fireEvent.change(input, { target: { value: "/batch 无此批次" } });
    fireEvent.keyDown(input, { key: "Enter" });
    const lines = () => [...document.querySelectorAll(".chat-message")].map((m) => [m.className, m.textContent]);
    await until(() =>
      expect(lines().slice(-2)).toEqual([
        ["chat-message user default", expect.stringContaining("/batch 无此批次")],
        ["chat-message system error", expect.stringContaining("批次「无此批次」不存在")],
      ]),
    );
  });

  it("opens the filing settings of the current batch from the batch tab's panel, and closes them again", async () => {
    fake
      .on("court_rpa_get_config", { username: "", has_password: false })
      .on("get_filing_config", { base_url: "", token_masked: "", match_by: "", case_package_id: "" });
    await show();
    expect(screen.queryByTestId("filing-settings")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "设置：Brisklane SaaS / 网立账号" }));
    await settle();
    expect(screen.getByTestId("filing-settings")).toHaveTextContent("资产包 ID（批次：示例批次）");
    expect(fake.callsOf("get_filing_config")).toEqual([{ batch: "示例批次" }]);
    fireEvent.click(within(screen.getByTestId("filing-settings")).getAllByRole("button", { name: "关闭" })[0]);
    expect(screen.queryByTestId("filing-settings")).toBeNull();
  });

  it("shows the batch view in a batch tab and the case workspace in a case tab", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await settle();
    expect(screen.getByTestId("batch-view")).toBeInTheDocument();
    fireEvent.click(screen.getByText("001张三"));
    await settle();
    expect(screen.getByTestId("case-workspace")).toBeInTheDocument();
    expect(screen.queryByTestId("batch-view")).toBeNull();
  });
});
