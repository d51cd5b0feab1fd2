import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ChecksPanel } from "./ChecksPanel";
import { precheckMark, sealMark, statusMark } from "./checksRules";
import { checksOf } from "./checksFile";

const FULL = {
  seal: { status: "yes", details: ["逾期还款查询单已加盖公章"] },
  rate: { ok: false, paras: ["诉讼请求中的利率未填写"] },
  litigation: {
    is_litigation: true,
    status: "warn",
    reason: "借款逾期且经催收未还",
    completeness: {
      groups: [
        { name: "身份材料", status: "ok", present: ["身份证明"], missing_required: [], missing_optional: [] },
        {
          name: "履行材料",
          status: "fail",
          present: ["还款流水"],
          missing_required: ["借款合同", "放款凭证"],
          missing_optional: ["催收记录"],
        },
      ],
    },
    correctness: { items: [{ check: "证件号码", status: "warn", detail: "台账缺少证件号码" }] },
  },
  precheck: { status: "ok", items: [{ check: "起诉状", status: "ok", detail: "已生成" }] },
  checked_at: "2025-03-01T08:05:09",
};

/** The bold title line of one check, as the user reads it. */
const titleOf = (start: string) =>
  screen.getAllByText((_, el) => !!el?.classList.contains("check-title") && el.textContent!.startsWith(start))[0];

const lines = (container: HTMLElement) => [...container.querySelectorAll(".check-list li")].map((li) => li.textContent);

describe("the check marks", () => {
  it.each([
    ["yes", "✓", "有盖章", "check-ok"],
    ["no", "✗", "无盖章（需人工补章/换件）", "check-fail"],
    ["uncertain", "?", "不确定（需人工复核）", "check-warn"],
    ["no_file", "–", "无逾期未还款查询文件", "check-warn"],
    ["stamped", "", "未运行", "check-warn"],
    ["toString", "", "未运行", "check-warn"],
  ])("the stamp status %s reads %s %s", (status, icon, text, tone) => {
    expect(sealMark({ status })).toEqual({ icon, text, tone });
  });

  it.each([
    ["ok", "✓ 通过", "check-ok"],
    ["warn", "? 待完善", "check-warn"],
    ["fail", "✗ 不通过", "check-fail"],
    ["pending", "? 状态「pending」", "check-warn"],
    [undefined, "? 状态「未知」", "check-warn"],
  ])("the check status %s reads %s", (status, shown, tone) => {
    const mark = statusMark(status);
    expect(`${mark.icon} ${mark.text}`).toBe(shown);
    expect(mark.tone).toBe(tone);
  });

  it.each([
    ["ok", "✓", "可网立", "check-ok"],
    ["warn", "?", "不可网立（有缺项）", "check-warn"],
    ["fail", "✗", "不可网立（有缺项）", "check-fail"],
    ["missing", "✗", "不可网立（有缺项）", "check-fail"],
  ])("the precheck status %s reads %s %s", (status, icon, text, tone) => {
    expect(precheckMark(status)).toEqual({ icon, text, tone });
  });
});

describe("ChecksPanel", () => {
  it.each([
    [true, null, "加载中…"],
    [true, FULL, "加载中…"],
    [false, null, "无质检结果（先运行质检）"],
  ])("loading %s with %s shows only %s", (loading, result, shown) => {
    const { container } = render(<ChecksPanel loading={loading} result={checksOf(result)} />);
    expect(container.textContent).toBe(shown);
    expect(container.firstElementChild).toHaveClass("empty");
  });

  it("shows every check with its mark, its lists and the time", () => {
    const { container } = render(<ChecksPanel loading={false} result={checksOf(FULL)} />);
    expect(titleOf("印章检查")).toHaveTextContent("印章检查（逾期未还款查询）：✓ 有盖章");
    expect(titleOf("利率条款检查")).toHaveTextContent("利率条款检查（起诉状）：✗ 未填充/异常");
    expect(titleOf("诉讼案件检查")).toHaveTextContent("诉讼案件检查：? 待完善");
    expect(titleOf("网立预检")).toHaveTextContent("网立预检（法院网上立案前置）：✓ 可网立");
    expect(screen.getByText("借款逾期且经催收未还")).toHaveClass("check-reason");
    expect(lines(container)).toEqual([
      "逾期还款查询单已加盖公章",
      "诉讼请求中的利率未填写",
      "✓ 身份材料 已有：身份证明",
      "✗ 履行材料 已有：还款流水 缺必备：借款合同、放款凭证 缺建议：催收记录",
      "? 证件号码 台账缺少证件号码",
      "✓ 起诉状 已生成",
    ]);
    expect(screen.getByText(/缺必备：/)).toHaveClass("check-fail");
    expect(screen.getByText(/缺建议：/)).toHaveClass("check-warn");
    expect(screen.getByText("✗ 履行材料")).toHaveClass("check-fail");
    expect(container.querySelector(".check-time")!.textContent).toBe("检查时间：2025/3/1 08:05:09");
  });

  it("reads the first three checks as not run when only the precheck is there", () => {
    const { container } = render(
      <ChecksPanel
        loading={false}
        result={checksOf({ precheck: { status: "warn", items: [{ check: "身份证", status: "fail", detail: "缺" }] } })}
      />,
    );
    for (const title of ["印章检查", "利率条款检查", "诉讼案件检查"]) {
      expect(titleOf(title).querySelector(".check-warn")).toHaveTextContent(/^未运行$/);
    }
    expect(titleOf("网立预检")).toHaveTextContent("网立预检（法院网上立案前置）：? 不可网立（有缺项）");
    expect(lines(container)).toEqual(["✗ 身份证 缺"]);
    expect(container.querySelector(".check-time")).toBeNull();
  });

  it("skips the litigation lists of a case that is no litigation case, but keeps its reason", () => {
    const litigation = { ...FULL.litigation, is_litigation: false, reason: "已和解" };
    const { container } = render(<ChecksPanel loading={false} result={checksOf({ litigation })} />);
    expect(titleOf("诉讼案件检查")).toHaveTextContent("诉讼案件检查：– 非诉讼案件，跳过诉讼检查");
    expect(screen.getByText("已和解")).toBeInTheDocument();
    expect(lines(container)).toEqual([]);
  });

  it("shows a file that breaks the format without failing: missing lists, odd statuses", () => {
    const broken = {
      seal: { status: "no" },
      rate: { ok: true, paras: "不是列表" },
      litigation: {
        is_litigation: true,
        completeness: { groups: [null, { name: "组", status: "odd" }] },
        correctness: {},
      },
      precheck: { status: "ok", items: [{}] },
      checked_at: "不是时间",
    };
    const { container } = render(<ChecksPanel loading={false} result={checksOf(broken)} />);
    expect(titleOf("印章检查")).toHaveTextContent("✗ 无盖章（需人工补章/换件）");
    expect(titleOf("利率条款检查")).toHaveTextContent("✓ 已填充");
    expect(titleOf("诉讼案件检查")).toHaveTextContent("诉讼案件检查：✓ 通过");
    expect(lines(container)).toEqual(["? 组", "? "]);
    expect(container.querySelector(".check-time")!.textContent).toBe("检查时间：不是时间");
  });
});
