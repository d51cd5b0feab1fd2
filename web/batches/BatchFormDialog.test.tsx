import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { RUNNER_FAILURES } from "../app/testing/runnerFailures";
import { settle, until } from "../app/testing/until";
import { BatchFormDialog } from "./BatchFormDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const alertLine = () => document.querySelector('[role="alert"]');

const RECORD: BatchRecord = {
  name: "旧批次",
  taizhang_path: "/in/台账.xlsx",
  cases_dir: "/in/cases",
  output_dir: "/out/旧批次",
  folder_pattern: "{姓名}_{案件ID}",
  column_map: { 姓名: "借款人" },
  profile: "默认档案",
  jurisdiction_basis: "合同约定",
  jurisdiction_court: "",
};

beforeEach(() => {
  fake
    .on("list_profiles", { ok: true, profiles: ["默认档案", "消金档案"] })
    .on("plugin:dialog|open", (a: Args) =>
      (a.options as { directory?: boolean }).directory ? "/in/cases" : "/in/台账.xlsx",
    )
    .on("create_batch", { ok: true, name: "x" })
    .on("update_batch", { ok: true, jurisdiction_changed: false });
});

function show(initial?: BatchRecord) {
  const onCreated = vi.fn();
  const onSaved = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <BatchFormDialog visible onClose={onClose} onCreated={onCreated} initial={initial} onSaved={onSaved} />,
  );
  return { onCreated, onSaved, onClose, view };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const choose = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label, { exact: false }), { target: { value } });
// Buttons by their text: role queries walk the styles of the whole form on every call.
const button = (name: string | RegExp) => screen.getByText(name, { selector: "button" });
const saveButton = () => button(/^(创建并切换|保存修改|创建中…|保存中…)$/);

async function pickPaths() {
  fireEvent.click(button("选台账 xlsx"));
  await until(() => button("台账 ✓"));
  fireEvent.click(button("选案件目录"));
  await until(() => button("案件目录 ✓"));
}

describe("creating a batch", () => {
  const BASE = {
    name: "新批次",
    casesDir: "/in/cases",
    taizhangPath: "/in/台账.xlsx",
    output: null,
    folderPattern: "{序号}{机构}{姓名}{案件ID}",
    columnMap: null,
    profile: null,
    jurisdictionBasis: null,
    jurisdictionCourt: null,
  };

  it.each<[string, () => void, Partial<typeof BASE> | Record<string, unknown>]>([
    ["nothing chosen: the first template, the rest left out", () => {}, {}],
    ["no template: sent as empty text", () => choose("文件夹命名模板", ""), { folderPattern: "" }],
    [
      "a basis other than 人工指定: the court typed earlier is left out",
      () => {
        choose("管辖约定", "人工指定");
        type("批次默认管辖法院", "西湖区人民法院");
        choose("管辖约定", "合同约定");
      },
      { jurisdictionBasis: "合同约定", jurisdictionCourt: null },
    ],
    [
      "人工指定: the court, trimmed",
      () => {
        choose("管辖约定", "人工指定");
        type("批次默认管辖法院", "  西湖区人民法院 ");
      },
      { jurisdictionBasis: "人工指定", jurisdictionCourt: "西湖区人民法院" },
    ],
    [
      "a profile and a column map typed by hand: both as given",
      () => {
        choose("资产包档案", "消金档案");
        type("列映射 JSON", ' {"姓名":"借款人"} ');
      },
      { profile: "消金档案", columnMap: ' {"姓名":"借款人"} ' },
    ],
  ])("%s", async (_what, act, expected) => {
    const { onCreated } = show();
    await settle();
    type("批次名称", "新批次");
    await pickPaths();
    act();
    fireEvent.click(saveButton());
    await until(() => expect(onCreated).toHaveBeenCalledWith("新批次"));
    expect(fake.callsOf("create_batch")).toEqual([{ ...BASE, ...expected }]);
  });

  it("asks for one Excel ledger and one folder", async () => {
    show();
    await pickPaths();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, filters: [{ name: "Excel", extensions: ["xlsx"] }] } },
      { options: { directory: true, multiple: false } },
    ]);
    expect(screen.getByTitle("/in/台账.xlsx")).toHaveTextContent("/in/台账.xlsx");
  });

  it("changes nothing when a dialog is cancelled, and shows a dialog's failure", async () => {
    fake.on("plugin:dialog|open", null);
    show();
    fireEvent.click(button("选台账 xlsx"));
    await settle();
    expect(screen.getAllByText("未选")).toHaveLength(2);
    fake.fail("plugin:dialog|open", "dialog 不可用");
    fireEvent.click(button("选案件目录"));
    await until(() => expect(alertLine()).toHaveTextContent("dialog 不可用"));
  });

  it.each([
    ["no name", "", true, "", "名称 / 台账 / 案件目录必填"],
    ["no ledger or folder", "新批次", false, "", "名称 / 台账 / 案件目录必填"],
    ["人工指定 with a blank court", "新批次", true, "   ", "管辖依据为「人工指定」时需填写批次默认管辖法院"],
  ])("refuses %s before any call", async (_what, name, paths, court, error) => {
    show();
    type("批次名称", name);
    if (paths) await pickPaths();
    if (court) {
      choose("管辖约定", "人工指定");
      type("批次默认管辖法院", court);
    }
    fireEvent.click(saveButton());
    expect(alertLine()).toHaveTextContent(error);
    expect(fake.count("create_batch")).toBe(0);
  });

  it("passes a name of blanks on to the module", async () => {
    const { onCreated } = show();
    type("批次名称", "  ");
    await pickPaths();
    fireEvent.click(saveButton());
    await until(() => expect(onCreated).toHaveBeenCalledWith("  "));
  });

  it.each([
    [
      "the runner's failure text",
      () => fake.fail("create_batch", "cwd=/r\nPYTHONPATH=/r\n批次已存在：新批次"),
      "批次已存在：新批次",
    ],
    ["the module's error", () => fake.on("create_batch", { ok: false, error: "名称非法" }), "名称非法"],
    ["a fallback for a refusal without a reason", () => fake.on("create_batch", { ok: false }), "创建失败"],
  ])("shows %s and keeps the form", async (_what, script, error) => {
    script();
    const { onCreated } = show();
    type("批次名称", "新批次");
    await pickPaths();
    fireEvent.click(saveButton());
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(onCreated).not.toHaveBeenCalled();
    expect(field("批次名称").value).toBe("新批次");
    expect(saveButton()).toHaveTextContent("创建并切换");
  });

  it("empties what was typed after a create, but keeps the template and the profile", async () => {
    const { view } = show();
    await settle();
    type("批次名称", "新批次");
    await pickPaths();
    choose("文件夹命名模板", "{序号}-{姓名}");
    choose("资产包档案", "消金档案");
    type("列映射 JSON", "{}");
    fireEvent.click(saveButton());
    await until(() => expect(fake.count("create_batch")).toBe(1));
    await settle();
    expect(field("批次名称").value).toBe("");
    expect(screen.getAllByText("未选")).toHaveLength(2);
    expect(field("列映射 JSON").value).toBe("");
    expect((screen.getByLabelText("文件夹命名模板") as HTMLSelectElement).value).toBe("{序号}-{姓名}");
    expect((screen.getByLabelText(/资产包档案/) as HTMLSelectElement).value).toBe("消金档案");
    view.unmount();
  });

  it("shows busy texts and cannot be closed while the create runs", async () => {
    const held = fake.hold("create_batch");
    const { onClose } = show();
    type("批次名称", "新批次");
    await pickPaths();
    fireEvent.click(saveButton());
    expect(saveButton()).toHaveTextContent("创建中…");
    expect(button("探测中…")).toBeDisabled();
    expect(screen.getByLabelText("关闭")).toBeDisabled();
    fireEvent.click(document.querySelector(".onboard-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    held.resolve({ ok: true });
    await settle();
  });
});

describe("a failed create or save", () => {
  it.each(RUNNER_FAILURES)("shows %s", async (_what, raw, shown) => {
    for (const initial of [undefined, RECORD]) {
      fake.fail(initial ? "update_batch" : "create_batch", raw);
      const { onCreated, onSaved, view } = show(initial);
      if (!initial) {
        type("批次名称", "新批次");
        await pickPaths();
      }
      fireEvent.click(saveButton());
      await until(() => expect(alertLine()?.textContent).toBe(shown));
      expect(onCreated).not.toHaveBeenCalled();
      expect(onSaved).not.toHaveBeenCalled();
      view.unmount();
    }
  });
});

describe("detecting the ledger's columns", () => {
  it("is possible only with a ledger, counts the fields and fills the map", async () => {
    fake.on("detect_columns", { ok: true, column_map: { 姓名: "借款人", 合同编号: "合同号", 金额: "本金" } });
    show();
    expect(button("探测列映射")).toBeDisabled();
    await pickPaths();
    fireEvent.click(button("探测列映射"));
    await until(() => screen.getByText("命中 3 个字段"));
    expect(fake.callsOf("detect_columns")).toEqual([{ taizhangPath: "/in/台账.xlsx" }]);
    expect(field("列映射 JSON").value).toBe(
      JSON.stringify({ 姓名: "借款人", 合同编号: "合同号", 金额: "本金" }, null, 2),
    );
  });

  it("shows a failure and keeps the map", async () => {
    fake.fail("detect_columns", "台账没有表头行：/in/台账.xlsx");
    show();
    await pickPaths();
    type("列映射 JSON", "{}");
    fireEvent.click(button("探测列映射"));
    await until(() => expect(alertLine()).toHaveTextContent("台账没有表头行"));
    expect(field("列映射 JSON").value).toBe("{}");
  });
});

describe("editing a batch", () => {
  const BASE = {
    batch: "旧批次",
    name: "旧批次",
    casesDir: "/in/cases",
    taizhangPath: "/in/台账.xlsx",
    output: null,
    folderPattern: "{姓名}_{案件ID}",
    columnMap: JSON.stringify({ 姓名: "借款人" }, null, 2),
    profile: "默认档案",
    jurisdictionBasis: "合同约定",
    jurisdictionCourt: "",
  };

  it("is filled from the record and titled by its name", async () => {
    show(RECORD);
    await settle();
    expect(screen.getByRole("dialog")).toHaveAccessibleName("编辑批次：旧批次");
    expect(field("批次名称").value).toBe("旧批次");
    expect(button("台账 ✓")).toBeInTheDocument();
    expect((screen.getByLabelText(/管辖约定/) as HTMLSelectElement).value).toBe("合同约定");
    expect(screen.queryByText(/改名后/)).toBeNull();
    type("批次名称", "新名");
    expect(screen.getByText("改名后该批次的调整规则与审计文件一并迁移；输出目录路径不变")).toBeInTheDocument();
  });

  it.each<[string, () => void, Record<string, unknown>]>([
    ["unchanged: every field sent, output left to the module", () => {}, {}],
    [
      "cleared: empty text for each, and the map as {}",
      () => {
        choose("资产包档案", "");
        choose("管辖约定", "");
        choose("文件夹命名模板", "");
        type("列映射 JSON", "  ");
      },
      { profile: "", jurisdictionBasis: "", folderPattern: "", columnMap: "{}" },
    ],
    [
      "人工指定 with no court: saved without a complaint",
      () => choose("管辖约定", "人工指定"),
      { jurisdictionBasis: "人工指定", jurisdictionCourt: "" },
    ],
    ["renamed: the new name under the old one", () => type("批次名称", "新名"), { name: "新名" }],
  ])("%s", async (_what, act, expected) => {
    const { onSaved } = show(RECORD);
    await settle();
    act();
    fireEvent.click(saveButton());
    await until(() => expect(onSaved).toHaveBeenCalledWith(expected.name ?? "旧批次"));
    expect(fake.callsOf("update_batch")).toEqual([{ ...BASE, ...expected }]);
    expect(fake.count("create_batch")).toBe(0);
  });

  it("offers a template that is none of the presets", async () => {
    show({ ...RECORD, folder_pattern: "{案件ID}" });
    await settle();
    const options = [...(screen.getByLabelText("文件夹命名模板") as HTMLSelectElement).options].map((o) => o.value);
    expect(options).toEqual(["", "{序号}{机构}{姓名}{案件ID}", "{姓名}_{案件ID}", "{序号}-{姓名}", "{案件ID}"]);
  });

  it("tells about a changed jurisdiction agreement after the save", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    fake.on("update_batch", { ok: true, jurisdiction_changed: true });
    const { onSaved } = show(RECORD);
    fireEvent.click(saveButton());
    await until(() =>
      expect(alert).toHaveBeenCalledWith("管辖约定已变更：已分析案件请在管辖页「按约定刷新法院」后生效"),
    );
    expect(onSaved).toHaveBeenCalledWith("旧批次");
    alert.mockRestore();
  });

  it.each([
    ["the runner's failure text", () => fake.fail("update_batch", "批次已存在：新名"), "批次已存在：新名"],
    [
      "the module's error",
      () => fake.on("update_batch", { ok: false, error: "column_map 须为 JSON 对象" }),
      "column_map 须为 JSON 对象",
    ],
    ["a fallback", () => fake.on("update_batch", { ok: false, error: "" }), "保存失败"],
  ])("shows %s and reports no save", async (_what, script, error) => {
    script();
    const { onSaved } = show(RECORD);
    fireEvent.click(saveButton());
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("lists the profiles, and none when they cannot be read", async () => {
    show(RECORD);
    await settle();
    const names = () => [...(screen.getByLabelText(/资产包档案/) as HTMLSelectElement).options].map((o) => o.text);
    expect(names()).toEqual(["（不引用 · 仅通用规则）", "默认档案", "消金档案"]);
  });
});

describe("the profile list", () => {
  it("is empty and silent when it cannot be read", async () => {
    fake.fail("list_profiles", "无法读取");
    show();
    await settle();
    expect([...(screen.getByLabelText(/资产包档案/) as HTMLSelectElement).options]).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
