import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { settle } from "../app/testing/until";
import { JurisdictionPanel, type JurisdictionPanelProps } from "./JurisdictionPanel";
import { initialCourt, setCourtReport, syncReport } from "./jurisdictionRules";
import { jurisdictionOf } from "./jurisdictionFile";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const MANUAL: BatchRecord = { name: "B", jurisdiction_basis: "人工指定", jurisdiction_court: "默认法院" };

const RESULT = {
  selection: {
    basis: "被告所在地",
    court: "北京市朝阳区人民法院",
    province: "北京市",
    court_name: "北京市朝阳区人民法院",
    source: "台账住址",
    flags: ["台账冲突", "人工复核"],
    fallback: true,
    fallback_reason: "台账未载明约定管辖法院",
    reasoning: "按被告住址",
    warnings: ["台账缺少被告住址", "省份不一致"],
  },
  connections: [
    {
      key: "defendant",
      label: "被告住所地",
      applicable: true,
      court: "北京市朝阳区人民法院",
      conclusion: "可由朝阳法院管辖",
      source_file: "台账",
      source_excerpt: "北京市朝阳区",
      clauses: [
        {
          primary: true,
          contract_name: "借款合同",
          article: "第十条",
          clause_type: "A",
          clause: "由甲方所在地法院管辖",
        },
        { primary: false, contract_name: "担保合同", article: "", clause_type: "未知", clause: "协商解决" },
      ],
    },
    {
      key: "signing",
      label: "合同签订地",
      applicable: true,
      court: "",
      conclusion: "",
      source_file: "",
      source_excerpt: "",
    },
    { key: "online", label: "网络平台所在地", applicable: false, court: "x" },
  ],
  analysis: "本案由被告住所地法院管辖。",
  strategy: "网上立案。",
};

/** Props of a panel under test; `result` is the file as written, given to the panel through its reader. */
type Shown = Partial<Omit<JurisdictionPanelProps, "result">> & { result?: unknown };

function read(over: Shown): Partial<JurisdictionPanelProps> {
  const { result, ...rest } = over;
  return "result" in over ? { ...rest, result: jurisdictionOf(result) } : rest;
}

function show(over: Shown = {}) {
  const props: JurisdictionPanelProps = {
    loading: false,
    batch: "B",
    partyId: "P1",
    batchRecord: MANUAL,
    onChanged: vi.fn(),
    onLog: vi.fn(),
    ...over,
    result: jurisdictionOf("result" in over ? over.result : RESULT),
  };
  const view = render(<JurisdictionPanel {...props} />);
  return {
    ...view,
    props,
    rerender: (next: Shown) => view.rerender(<JurisdictionPanel {...props} {...read(next)} />),
  };
}

const refreshButton = () => screen.getByRole("button", { name: /按约定刷新法院|刷新中…/ });
const courtInput = () => screen.getByRole("textbox", { name: "个案指定法院" }) as HTMLInputElement;
const rowsText = () => [...document.querySelectorAll(".juris-row")].map((r) => r.textContent);

beforeEach(() => {
  fake
    .on("run_jurisdiction_sync", { ok: true, case_count: 4 })
    .on("jurisdiction_set_court", { ok: true, court: "指定法院" });
});

describe("the court rules", () => {
  it.each([
    [{ court: "甲法院" }, "默认", "甲法院"],
    [{ court: "待确认" }, "默认", "默认"],
    [{ court: "" }, "默认", "默认"],
    [null, "", ""],
  ])("the court input of %j over the default %s starts with %s", (selection, dflt, expected) => {
    expect(initialCourt(selection, dflt)).toBe(expected);
  });

  it.each([
    [{ ok: true, case_count: 3 }, "已按「合同约定」刷新 3 个案件的管辖法院并回写表3", "success"],
    [{ ok: true }, "已按「合同约定」刷新 0 个案件的管辖法院并回写表3", "success"],
    [{ ok: false, error: "批次不存在：B" }, "[按约定刷新] 批次不存在：B", "error"],
    [{ ok: false }, "[按约定刷新] 刷新失败", "error"],
  ])("a re-selection answering %j reports %s", (answer, text, variant) => {
    expect(syncReport(answer, "合同约定")).toEqual({ text, variant });
  });

  it.each([
    [{ ok: true, court: "乙法院" }, "P1 个案指定：乙法院（已回写表3）", "success"],
    [{ ok: true, court: "" }, "P1 已清除个案指定，回退批次默认法院", "success"],
    [{ ok: false, error: "案件不存在" }, "[个案指定] 案件不存在", "error"],
    [{ ok: false, court: "" }, "[个案指定] 指定失败", "error"],
  ])("a per-case court answering %j reports %s", (answer, text, variant) => {
    expect(setCourtReport(answer, "P1")).toEqual({ text, variant });
  });
});

describe("JurisdictionPanel", () => {
  it.each([
    [true, null, "加载中…"],
    [false, null, "无管辖分析（先运行管辖分析）"],
  ])("loading %s without a result shows %s and the refresh button", (loading, result, text) => {
    show({ loading, result });
    expect(screen.getByText(text)).toHaveClass("empty");
    expect(refreshButton()).toHaveTextContent("按约定刷新法院（人工指定）");
    expect(screen.queryByTestId("juris-case-court")).toBeNull();
  });

  it("shows the selection, the connections with their clauses, and the analysis", () => {
    show({ batchRecord: { name: "B" } });
    expect(screen.getByText("一、本次选定结论（依据：被告所在地）")).toBeInTheDocument();
    expect(document.querySelector(".juris-court")).toHaveTextContent("北京市朝阳区人民法院");
    expect(rowsText()).toEqual([
      "省份 / 法院名称北京市 / 北京市朝阳区人民法院",
      "选院来源台账住址",
      "标记台账冲突人工复核",
      "回退说明台账未载明约定管辖法院",
      "推理按被告住址",
      "提示台账缺少被告住址；省份不一致",
      "被告住所地北京市朝阳区人民法院",
      "结论：可由朝阳法院管辖",
      "来源：台账｜北京市朝阳区",
      "主管辖 借款合同 第十条（Type A）：由甲方所在地法院管辖担保合同：协商解决",
      "合同签订地未推导出法院",
      "结论：—",
      "来源：｜",
      "网络平台所在地不适用",
      "结论：—",
      "来源：｜",
    ]);
    expect(screen.getByText("台账冲突")).toHaveClass("juris-flag", "warn");
    expect(screen.getByText("人工复核")).not.toHaveClass("warn");
    expect(screen.getByText("主管辖")).toHaveClass("juris-primary");
    expect(screen.getByText("四、分析结论与本案处置策略")).toBeInTheDocument();
    expect(screen.getByText("网上立案。").closest("p")).toHaveTextContent("处置策略：网上立案。");
    expect(screen.queryByText(/三、/)).toBeNull();
    // Without a basis of its own the batch counts as "被告所在地", and no case court is offered.
    expect(refreshButton()).toHaveTextContent("按约定刷新法院（被告所在地）");
    expect(screen.queryByTestId("juris-case-court")).toBeNull();
  });

  it("tells how to complete a result of an older version", () => {
    show({ result: { analysis: "旧分析" }, batchRecord: { name: "B", jurisdiction_basis: "合同约定" } });
    expect(screen.getByText("一、本次选定结论（依据：合同约定）")).toBeInTheDocument();
    expect(screen.getByText("旧版分析结果（无选院记录）——运行「按约定刷新法院」补齐")).toHaveClass("empty");
    expect(screen.getByText("旧版分析结果无连接点记录——重跑「3. 管辖」查看八连接点识别")).toHaveClass("empty");
  });

  it("names an undecided court as such", () => {
    show({ result: { selection: { court: "待确认", flags: ["待确认"] } } });
    expect(document.querySelector(".juris-court")).toHaveTextContent("待确认（未定案，未写入表3）");
    expect(screen.getByText("待确认", { selector: ".juris-flag" })).toHaveClass("warn");
    expect(courtInput().value).toBe("默认法院");
  });

  it("starts the court input anew when the selection's court, the default or the case changes", () => {
    const { rerender } = show();
    expect(courtInput().value).toBe("北京市朝阳区人民法院");
    expect(courtInput()).toHaveAttribute("placeholder", "批次默认：默认法院");
    fireEvent.change(courtInput(), { target: { value: "手输法院" } });
    rerender({ result: { ...RESULT } });
    expect(courtInput().value).toBe("手输法院");

    const steps: [Shown, string][] = [
      [{ result: { selection: { court: "新选法院" } } }, "新选法院"],
      [{ result: { selection: { court: "待确认" } } }, "默认法院"],
      [
        { result: { selection: { court: "待确认" } }, batchRecord: { ...MANUAL, jurisdiction_court: "另一默认" } },
        "另一默认",
      ],
      [
        {
          result: { selection: { court: "待确认" } },
          batchRecord: { ...MANUAL, jurisdiction_court: "另一默认" },
          partyId: "P2",
        },
        "另一默认",
      ],
    ];
    for (const [next, expected] of steps) {
      fireEvent.change(courtInput(), { target: { value: "手输法院" } });
      rerender(next);
      expect(courtInput().value).toBe(expected);
    }
    rerender({ batchRecord: { name: "B", jurisdiction_basis: "人工指定" } });
    expect(courtInput()).toHaveAttribute("placeholder", "批次默认：（未设置）");
  });

  it("re-selects the batch's courts and reports the count, then asks for a reload", async () => {
    const held = fake.hold("run_jurisdiction_sync");
    const { props } = show();
    fireEvent.click(refreshButton());
    expect(refreshButton()).toHaveTextContent("刷新中…");
    expect(refreshButton()).toBeDisabled();
    expect(fake.callsOf("run_jurisdiction_sync")).toEqual([{ batch: "B" }]);
    held.resolve({ ok: true, case_count: 4 });
    await settle();
    expect(props.onLog).toHaveBeenCalledWith("已按「人工指定」刷新 4 个案件的管辖法院并回写表3", "success");
    expect(props.onChanged).toHaveBeenCalledTimes(1);
    expect(refreshButton()).toBeEnabled();
  });

  it.each([
    [
      "an answer with ok false",
      () => fake.on("run_jurisdiction_sync", { ok: false, error: "批次配置损坏" }),
      "[按约定刷新] 批次配置损坏",
    ],
    [
      "a failed call",
      () => fake.fail("run_jurisdiction_sync", "atoms.jurisdiction 退出码 1"),
      "[按约定刷新] atoms.jurisdiction 退出码 1",
    ],
  ])("reports %s of the re-selection as a failure, and changes nothing", async (_, script, text) => {
    script();
    const { props } = show();
    fireEvent.click(refreshButton());
    await settle();
    expect(props.onLog).toHaveBeenCalledWith(text, "error");
    expect(props.onLog).toHaveBeenCalledTimes(1);
    expect(props.onChanged).not.toHaveBeenCalled();
    expect(refreshButton()).toBeEnabled();
  });

  it("cannot re-select without a batch", () => {
    show({ batch: null });
    expect(refreshButton()).toBeDisabled();
  });

  it.each([
    ["  乙法院 ", "乙法院", { ok: true, court: "乙法院" }, "P1 个案指定：乙法院（已回写表3）"],
    ["   ", "", { ok: true, court: "" }, "P1 已清除个案指定，回退批次默认法院"],
  ])("sets the typed court %j for the case, trimmed", async (typed, sent, answer, text) => {
    fake.on("jurisdiction_set_court", answer);
    const { props } = show();
    fireEvent.change(courtInput(), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "指定到本案" }));
    expect(screen.getByRole("button", { name: "保存中…" })).toBeDisabled();
    await settle();
    expect(fake.callsOf("jurisdiction_set_court")).toEqual([{ batch: "B", partyId: "P1", court: sent }]);
    expect(props.onLog).toHaveBeenCalledWith(text, "success");
    expect(props.onChanged).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "an answer with ok false",
      () => fake.on("jurisdiction_set_court", { ok: false, error: "案件不存在：P1" }),
      "[个案指定] 案件不存在：P1",
    ],
    [
      "a failed call",
      () => fake.fail("jurisdiction_set_court", "atoms.jurisdiction: 批次不存在"),
      "[个案指定] atoms.jurisdiction: 批次不存在",
    ],
  ])("reports %s of the per-case court as a failure, not as a clearing", async (_, script, text) => {
    script();
    const { props } = show();
    fireEvent.click(screen.getByRole("button", { name: "指定到本案" }));
    await settle();
    expect(props.onLog).toHaveBeenCalledWith(text, "error");
    expect(props.onLog).not.toHaveBeenCalledWith(expect.stringContaining("已清除"), expect.anything());
    expect(props.onChanged).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "指定到本案" })).toBeEnabled();
  });

  it("cannot set a court without a case identifier", () => {
    show({ partyId: null });
    expect(screen.getByRole("button", { name: "指定到本案" })).toBeDisabled();
  });
});
