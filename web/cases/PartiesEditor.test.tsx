import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { RUNNER_FAILURES } from "../app/testing/runnerFailures";
import { settle } from "../app/testing/until";
import { PartiesEditor } from "./PartiesEditor";
import type { PartiesRecord } from "./types";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const RECORD: PartiesRecord = {
  原告: [
    { 类型: "个体工商户", 名称: "甲银行", 内部编号: 7 },
    { 类型: "法人", 名称: "乙公司" },
  ],
  被告: [{ 类型: "自然人", 名称: ["张三", "张叁"], 电话: "" }],
  代理人: [{ 类型: "执业律师", 姓名: "王律师", 电话: "1", 被代理人: ["乙公司"] }],
  案由: "借款",
};

// What the stand-in's refusal looks like through the quiet runner: exit 1, no RESULT line.
const REFUSED = "cwd=/root\nPYTHONPATH=/root\n案件尚未完成材料识别（缺少 index.json），请先运行 ocr：P1";

function show(onSaved = vi.fn(), batch = "B", partyId = "P1") {
  const view = render(<PartiesEditor batch={batch} partyId={partyId} onSaved={onSaved} />);
  return {
    onSaved,
    rerender: (b: string, p: string) => view.rerender(<PartiesEditor batch={b} partyId={p} onSaved={onSaved} />),
  };
}

const section = (name: string) => document.querySelector(`[data-section="${name}"]`) as HTMLElement;
const cards = (name: string) => within(section(name)).queryAllByTestId("party-card");
const saveButton = () => screen.getByRole("button", { name: /保存当事人|保存中…/ });
const lastSaved = () => JSON.parse(String(fake.callsOf("parties_set").at(-1)!.payload)) as PartiesRecord;

beforeEach(() => {
  fake.on("parties_get", RECORD).on("parties_set", { ok: true });
});

describe("PartiesEditor", () => {
  it("loads the case's parties and shows the three sections", async () => {
    show();
    expect(screen.getByText("加载中…")).toBeInTheDocument();
    await settle();
    expect(fake.callsOf("parties_get")).toEqual([{ batch: "B", partyId: "P1" }]);
    expect(screen.getByText("当事人结构 · P1")).toBeInTheDocument();
    expect(within(section("原告")).getByText("原告（2）")).toBeInTheDocument();
    expect(within(section("被告")).getByText("被告（1）")).toBeInTheDocument();
    expect(within(section("代理人")).getByText("代理人（1）")).toBeInTheDocument();
    expect(cards("原告").map((c) => c.querySelector(".parties-card-title")!.textContent)).toEqual([
      "原告1（主）",
      "原告2",
    ]);
    expect(cards("被告")[0].querySelector(".parties-card-name")!.textContent).toBe("张三、张叁");
    expect(cards("代理人")[0].querySelector(".parties-card-name")!.textContent).toBe("王律师");
    expect(saveButton()).toBeDisabled();
  });

  it("shows an unknown 类型 as an extra first option, kept until another is picked", async () => {
    show();
    await settle();
    const type = within(cards("原告")[0]).getByRole("combobox") as HTMLSelectElement;
    expect([...type.options].map((o) => o.value)).toEqual(["个体工商户", "法人", "自然人"]);
    expect(type.value).toBe("个体工商户");
    const defendantType = within(cards("被告")[0]).getByRole("combobox") as HTMLSelectElement;
    expect([...defendantType.options].map((o) => o.value)).toEqual(["自然人", "法人"]);
  });

  it.each([
    ["原告", 0, true, "主当事人不可删除"],
    ["原告", 1, false, "删除原告2"],
    ["被告", 0, true, "主当事人不可删除"],
    ["代理人", 0, false, "删除代理人1"],
  ])("the delete button of %s %i: disabled %s, tooltip %s", async (name, index, disabled, title) => {
    show();
    await settle();
    const button = within(cards(name)[index]).getByRole("button", { name: "删除" });
    expect(button.hasAttribute("disabled")).toBe(disabled);
    expect(button).toHaveAttribute("title", title);
  });

  it("saves the whole record with the edits, unknown fields and keys included", async () => {
    const { onSaved } = show();
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "13900000000" } });
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("名称"), { target: { value: "张三" } });
    fireEvent.click(within(cards("原告")[1]).getByRole("button", { name: "删除" }));
    fireEvent.click(screen.getByRole("button", { name: "＋ 添加被告" }));
    expect(saveButton()).toBeEnabled();
    fireEvent.click(saveButton());
    await settle();
    expect(lastSaved()).toEqual({
      原告: [{ 类型: "个体工商户", 名称: "甲银行", 内部编号: 7 }],
      被告: [
        { 类型: "自然人", 名称: "张三", 电话: "13900000000" },
        { 类型: "自然人", 名称: "" },
      ],
      代理人: [{ 类型: "执业律师", 姓名: "王律师", 电话: "1", 被代理人: ["乙公司"] }],
      案由: "借款",
    });
    expect(fake.callsOf("parties_set")[0]).toMatchObject({ batch: "B", partyId: "P1" });
    expect(screen.getByText("已保存（审计留痕）")).toHaveClass("parties-message");
    expect(saveButton()).toBeDisabled();
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it("shows a refused save as the failure it is, and keeps the edits", async () => {
    fake.fail("parties_set", REFUSED);
    const { onSaved } = show();
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "139" } });
    fireEvent.click(saveButton());
    await settle();
    expect(screen.getByText(/请先运行 ocr：P1/)).toHaveClass("parties-error");
    expect(screen.queryByText("已保存（审计留痕）")).toBeNull();
    expect(onSaved).not.toHaveBeenCalled();
    expect(within(cards("被告")[0]).getByPlaceholderText("电话")).toHaveValue("139");
    expect(saveButton()).toBeEnabled();
  });

  it.each([
    [{ ok: false, error: "索引被锁定" }, "索引被锁定"],
    [{ ok: false }, "保存失败"],
  ])("shows a save answered with ok false (%j) as a failure, and keeps the edits", async (answer, shown) => {
    fake.on("parties_set", answer);
    const { onSaved } = show();
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "139" } });
    fireEvent.click(saveButton());
    await settle();
    expect(screen.getByText(shown)).toHaveClass("parties-error");
    expect(screen.queryByText("已保存（审计留痕）")).toBeNull();
    expect(onSaved).not.toHaveBeenCalled();
    expect(within(cards("被告")[0]).getByPlaceholderText("电话")).toHaveValue("139");
    expect(saveButton()).toBeEnabled();
  });

  it.each(RUNNER_FAILURES)("shows a failed load and a failed save: %s", async (_what, raw, shown) => {
    fake.fail("parties_get", raw);
    const first = show();
    await settle();
    const loadError = document.querySelector(".parties-load-error");
    expect(loadError?.textContent).toBe("当事人数据加载失败：" + shown);
    fake.on("parties_get", RECORD).fail("parties_set", raw);
    first.rerender("B", "P2");
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "139" } });
    fireEvent.click(saveButton());
    await settle();
    expect(document.querySelector(".parties-error")?.textContent).toBe(shown);
    expect(first.onSaved).not.toHaveBeenCalled();
  });

  it("ticks the plaintiffs an agent represents", async () => {
    show();
    await settle();
    const boxes = within(cards("代理人")[0]).getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => [b.parentElement!.textContent, b.checked])).toEqual([
      ["甲银行", false],
      ["乙公司", true],
    ]);
    fireEvent.click(boxes[0]);
    fireEvent.click(saveButton());
    await settle();
    expect((lastSaved().代理人 as unknown[])[0]).toMatchObject({ 被代理人: ["乙公司", "甲银行"] });
  });

  it("asks for a plaintiff's name before an agent can represent anyone", async () => {
    fake.on("parties_get", { 原告: [{ 类型: "法人", 名称: "" }], 被告: [] });
    show();
    await settle();
    expect(within(section("被告")).getByText("无被告")).toBeInTheDocument();
    expect(within(section("代理人")).getByText("无代理人")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "＋ 添加代理人" }));
    expect(within(cards("代理人")[0]).getByText("（先填写原告名称）")).toBeInTheDocument();
  });

  it("replaces the editor with the failure of the first load", async () => {
    fake.fail("parties_get", "cwd=/root\nPYTHONPATH=/root\n案件尚无数据（先运行 extract）：P1");
    show();
    await settle();
    expect(screen.getByText("当事人数据加载失败：案件尚无数据（先运行 extract）：P1")).toBeInTheDocument();
    expect(screen.queryByTestId("parties-editor")).toBeNull();
  });

  it.each([
    [{ ok: false, error: "案件尚无数据（先运行 extract）：P1" }, "案件尚无数据（先运行 extract）：P1"],
    [{ ok: false }, "读取失败"],
  ])("takes a load answered with ok false (%j) for the failure it is, never for a record", async (answer, shown) => {
    fake.on("parties_get", answer);
    show();
    await settle();
    expect(screen.getByText("当事人数据加载失败：" + shown)).toBeInTheDocument();
    expect(screen.queryByTestId("parties-editor")).toBeNull();
    expect(fake.callsOf("parties_set")).toEqual([]);
  });

  it("keeps the held record when a reload is answered with ok false", async () => {
    show();
    await settle();
    fake.on("parties_get", { ok: false, error: "台账被占用" });
    fireEvent.click(screen.getByRole("button", { name: "重载" }));
    await settle();
    expect(screen.getByText("台账被占用")).toHaveClass("parties-error");
    expect(cards("原告")).toHaveLength(2);
  });

  it("reloads on request, and keeps the held record when a reload fails", async () => {
    show();
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "139" } });
    fireEvent.click(screen.getByRole("button", { name: "重载" }));
    await settle();
    expect(within(cards("被告")[0]).getByPlaceholderText("电话")).toHaveValue("");
    expect(saveButton()).toBeDisabled();
    fake.fail("parties_get", "读取失败");
    fireEvent.click(screen.getByRole("button", { name: "重载" }));
    await settle();
    expect(screen.getByText("读取失败")).toHaveClass("parties-error");
    expect(cards("原告")).toHaveLength(2);
  });

  it("drops the record of the case before when another case is shown", async () => {
    const { rerender } = show();
    await settle();
    fireEvent.change(within(cards("被告")[0]).getByPlaceholderText("电话"), { target: { value: "139" } });
    const held = fake.hold("parties_get");
    rerender("B", "P2");
    expect(screen.getByText("加载中…")).toBeInTheDocument();
    held.resolve({ 原告: [], 被告: [{ 名称: "李四" }], 代理人: [] });
    await settle();
    expect(screen.getByText("当事人结构 · P2")).toBeInTheDocument();
    expect(cards("被告")[0].querySelector(".parties-card-name")!.textContent).toBe("李四");
    expect(saveButton()).toBeDisabled();
  });
});
