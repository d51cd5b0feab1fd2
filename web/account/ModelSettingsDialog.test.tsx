import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { ModelSettingsDialog } from "./ModelSettingsDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const alertLine = () => document.querySelector('[role="alert"]');

const LISTED = {
  ok: true,
  models: {
    本地: {
      name: "本地",
      url: "http://127.0.0.1:8000",
      model: "qwen",
      enabled: true,
      capabilities: ["vision"],
      note: "",
    },
    云端: {
      name: "云端",
      url: "https://relay",
      model: "r1",
      enabled: true,
      capabilities: ["text"],
      note: "随账号",
      is_cloud_relay: true,
    },
  },
  routing: { default: "本地", vision: "本地", text: "" },
};

beforeEach(() => {
  fake
    .on("list_models", LISTED)
    .on("save_models", { ok: true, count: 2 })
    .on("test_model", { ok: true, latency_s: 0.42 });
});

function show() {
  const onClose = vi.fn();
  const view = render(<ModelSettingsDialog visible onClose={onClose} />);
  return { onClose, view };
}

const card = (name: string) => document.querySelector(`[data-model="${name}"]`) as HTMLElement;
const cardNames = () => [...document.querySelectorAll(".ms-name")].map((n) => n.textContent);
const lastPayload = () => JSON.parse(fake.callsOf("save_models").at(-1)!.payload as string);
const route = (use: string) => screen.getByLabelText(new RegExp("^" + use)) as HTMLSelectElement;
const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
// Buttons by their text: role queries walk the styles of the whole dialog on every call.
const click = (name: string) => fireEvent.click(screen.getByText(name, { selector: "button" }));

async function addEntry(name: string, key = "") {
  click("添加模型");
  fill("名称", name);
  fill("URL", "http://127.0.0.1:9000");
  fill("模型名", "m1");
  if (key) fill("Key（留空=保留原 key）", key);
  click("确定");
  await settle();
}

async function ready() {
  const shown = show();
  await until(() => expect(cardNames()).toEqual(["本地", "☁ 云端"]));
  return shown;
}

describe("the model settings", () => {
  it("lists the saved entries with their chips, key lines and routes", async () => {
    await ready();
    expect(within(card("本地")).getByText("qwen · http://127.0.0.1:8000")).toHaveClass("ms-line");
    expect(within(card("本地")).getByText(/^key: ••••••/)).toBeInTheDocument();
    expect(within(card("云端")).getByText("key: 登录态自动注入 · 随账号")).toBeInTheDocument();
    expect(within(card("云端")).queryAllByRole("button")).toEqual([]);
    expect(route("vision").value).toBe("本地");
    expect([...route("text").options].map((o) => o.text)).toEqual(["（回退 legacy vlm）", "本地", "云端"]);
  });

  it("shows an empty configuration with only the fallback to route to", async () => {
    fake.on("list_models", { ok: true, models: {}, routing: {} });
    show();
    await until(() => expect(screen.getByText("暂无模型，点「添加模型」")).toBeInTheDocument());
    for (const use of ["default", "vision", "text"]) {
      expect([...route(use).options].map((o) => o.text)).toEqual(["（回退 legacy vlm）"]);
    }
  });

  it("refuses to delete a routed entry until its routes fall back", async () => {
    await ready();
    fireEvent.click(within(card("本地")).getByText("删除", { selector: "button" }));
    expect(alertLine()).toHaveTextContent("「本地」正被路由引用，先改路由再删除");
    expect(cardNames()).toContain("本地");
    fireEvent.change(route("default"), { target: { value: "" } });
    fireEvent.change(route("vision"), { target: { value: "" } });
    fireEvent.click(within(card("本地")).getByText("删除", { selector: "button" }));
    expect(cardNames()).toEqual(["☁ 云端"]);
    expect(fake.count("save_models")).toBe(0);
  });

  it("tests an entry only once it is saved", async () => {
    await ready();
    await addEntry("新模型", "sk-new");
    expect(within(card("新模型")).getByText("key: (未保存)")).toBeInTheDocument();
    fireEvent.click(within(card("新模型")).getByText("测试连接", { selector: "button" }));
    expect(alertLine()).toHaveTextContent(
      "「新模型」尚未保存（测试连接读取已保存的 models.yaml）。请先点右下角「保存」，再测试。",
    );
    expect(fake.count("test_model")).toBe(0);

    fake.on("list_models", {
      ...LISTED,
      models: { ...LISTED.models, 新模型: { name: "新模型", url: "u", model: "m1" } },
    });
    click("保存");
    await until(() => expect(within(card("新模型")).getByText(/^key: ••••••/)).toBeInTheDocument());
    fireEvent.click(within(card("新模型")).getByText("测试连接", { selector: "button" }));
    await until(() => expect(within(card("新模型")).getByText("✓ 连通 0.42s")).toHaveClass("ms-test", "ok"));
    expect(fake.callsOf("test_model")).toEqual([{ name: "新模型" }]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("marks the entry under test, and shows a failed test on its card", async () => {
    const held = fake.hold("test_model");
    await ready();
    fireEvent.click(within(card("本地")).getByText("测试连接", { selector: "button" }));
    expect(within(card("本地")).getByText("测试中…", { selector: "button" })).toBeDisabled();
    held.reject("modelcfg 无 RESULT 行");
    await until(() => expect(within(card("本地")).getByText("✗ modelcfg 无 RESULT 行")).toHaveClass("ms-test", "fail"));
    expect(within(card("本地")).getByText("测试连接", { selector: "button" })).toBeEnabled();
  });

  it("keeps the working copy after a refused save, and saves it again", async () => {
    fake.on("save_models", { ok: false, errors: ["「新模型」缺少 URL", "路由 text 指向不存在的模型「X」"] });
    await ready();
    await addEntry("新模型", "sk-typed");
    click("保存");
    await until(() => expect(alertLine()).toHaveTextContent("「新模型」缺少 URL；路由 text 指向不存在的模型「X」"));
    expect(fake.count("list_models")).toBe(1);
    expect(cardNames()).toEqual(["本地", "☁ 云端", "新模型"]);
    const first = lastPayload();
    fake.on("save_models", { ok: true });
    click("保存");
    await until(() => expect(fake.count("save_models")).toBe(2));
    expect(lastPayload()).toEqual(first);
    expect(first.models["新模型"].key).toBe("sk-typed");
  });

  it.each([
    ["a refusal without errors", () => fake.on("save_models", { ok: false }), "保存失败"],
    [
      "a runner failure that quotes the typed key",
      () => fake.fail("save_models", "解析失败: sk-typed"),
      "解析失败: ***",
    ],
  ])("shows %s", async (_what, script, error) => {
    script();
    await ready();
    await addEntry("新模型", "sk-typed");
    click("保存");
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(document.body.textContent).not.toContain("sk-typed");
  });

  it("sends an empty key for a saved entry edited without a new one, and every relay entry back", async () => {
    await ready();
    fireEvent.click(within(card("本地")).getByText("编辑", { selector: "button" }));
    expect((screen.getByLabelText("Key（留空=保留原 key）") as HTMLInputElement).value).toBe("");
    fill("备注", "主力");
    click("确定");
    click("保存");
    await until(() => expect(fake.count("save_models")).toBe(1));
    const payload = lastPayload();
    expect(payload.models["本地"]).toMatchObject({ key: "", note: "主力" });
    expect(payload.models["云端"]).toMatchObject({ is_cloud_relay: true, key: "" });
    expect(payload.routing).toEqual({ default: "本地", vision: "本地", text: "" });
  });

  it("refuses to rename a saved entry without its key, and takes the rename with it", async () => {
    await ready();
    fireEvent.click(within(card("本地")).getByText("编辑", { selector: "button" }));
    fill("名称", "本地2");
    click("确定");
    expect(alertLine()).toHaveTextContent("「本地」改名为「本地2」后原 key 不会随之保留");
    expect(screen.getByTestId("model-editor")).toBeInTheDocument();
    fill("Key（留空=保留原 key）", "sk-again");
    click("确定");
    expect(cardNames()).toEqual(["☁ 云端", "本地2"]);
    // The routes keep the old name until the user changes them.
    expect(route("default").value).toBe("");
    click("保存");
    await until(() => expect(fake.count("save_models")).toBe(1));
    const payload = lastPayload();
    expect(Object.keys(payload.models)).toEqual(["云端", "本地2"]);
    expect(payload.models["本地2"].key).toBe("sk-again");
    expect(payload.routing.default).toBe("本地");
  });

  it("drops the editor's changes on 返回 and asks for the three fields", async () => {
    await ready();
    click("添加模型");
    fill("名称", "半成品");
    click("确定");
    expect(alertLine()).toHaveTextContent("名称 / URL / 模型名 必填");
    click("返回");
    expect(cardNames()).toEqual(["本地", "☁ 云端"]);
  });

  it("hides the key unless asked, and ticks capabilities in order", async () => {
    await ready();
    click("添加模型");
    const key = screen.getByLabelText("Key（留空=保留原 key）");
    expect(key).toHaveAttribute("type", "password");
    click("显示");
    expect(key).toHaveAttribute("type", "text");
    click("隐藏");
    expect(key).toHaveAttribute("type", "password");
    fireEvent.click(screen.getByLabelText("vision"));
    fireEvent.click(screen.getByLabelText("vision"));
    fill("名称", "能力");
    fill("URL", "http://x");
    fill("模型名", "m");
    click("确定");
    click("保存");
    await until(() => expect(fake.count("save_models")).toBe(1));
    expect(lastPayload().models["能力"].capabilities).toEqual(["text", "vision"]);
  });

  it("reloads what is saved at every showing, losing unsaved changes", async () => {
    const { view, onClose } = await ready();
    await addEntry("临时");
    view.rerender(<ModelSettingsDialog visible={false} onClose={onClose} />);
    view.rerender(<ModelSettingsDialog visible onClose={onClose} />);
    await until(() => expect(cardNames()).toEqual(["本地", "☁ 云端"]));
    expect(fake.count("list_models")).toBe(2);
  });

  it("shows a failed load and keeps what it had", async () => {
    fake.on("list_models", { ok: false, error: "配置损坏" });
    show();
    await until(() => expect(alertLine()).toHaveTextContent("配置损坏"));
    expect(screen.getByText("暂无模型，点「添加模型」")).toBeInTheDocument();
  });
});
