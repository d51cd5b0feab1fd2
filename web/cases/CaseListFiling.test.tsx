import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { CaseRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { CaseList } from "./CaseList";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// One case per display state that has actions, and one without a record.
const CASES: CaseRow[] = [
  { name: "张三", party_id: "P1", court_filing: "preview_wait" },
  { name: "李四", party_id: "P2", court_filing: { site_status: "审查中" } },
  { name: "王五", party_id: "P3", court_filing: { site_case_id: "S3" } },
  { name: "赵六", party_id: "P4", has_checks: true },
];
const FOLDERS = ["张三_1", "李四_2", "王五_3", "赵六_4"];

let confirm: MockInstance<typeof window.confirm>;
let alert: MockInstance<typeof window.alert>;
beforeEach(() => {
  fake.reset();
  fake.on("caselist_list_aliases", { aliases: {} }).on("inspect_dashboard", { cases: CASES }).on("list_cases", FOLDERS);
  confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
  alert = vi.spyOn(window, "alert").mockImplementation(() => {});
});
afterEach(() => {
  confirm.mockRestore();
  alert.mockRestore();
});

async function show() {
  const onChanged = vi.fn();
  const frame = renderInFrame(
    <CaseList
      folders={FOLDERS}
      cases={CASES}
      selectedFolder={null}
      onSelect={vi.fn()}
      hasBatch
      batch="B"
      checkedFolders={new Set()}
      onChanged={onChanged}
    />,
  );
  await settle();
  return { ...frame, onChanged };
}

const rowOf = (folder: string) => document.querySelector(`[data-folder="${folder}"]`) as HTMLElement;
const button = (folder: string, action: string) =>
  rowOf(folder).querySelector(`[data-testid="filing-action-${action}"]`) as HTMLButtonElement;
const enabledButtons = () =>
  FOLDERS.flatMap((f) =>
    [...rowOf(f).querySelectorAll<HTMLButtonElement>(".filing-icon-btn")]
      .filter((b) => !b.disabled)
      .map((b) => `${f}:${b.dataset.testid?.replace("filing-action-", "")}`),
  );
const confirmTexts = () => confirm.mock.calls.map((c) => c[0]);
const alertTexts = () => alert.mock.calls.map((c) => c[0]);

describe("filing chips and row actions", () => {
  it("shows the chip of each row and the actions its state allows", async () => {
    await show();
    const chips = FOLDERS.map((f) => within(rowOf(f)).queryByTestId("filing-chip")?.textContent ?? null);
    expect(chips).toEqual(["待提交", "已网立", "待提交", "预检"]);
    expect(within(rowOf("赵六_4")).queryByTestId("filing-actions")).toBeNull();
    expect(enabledButtons()).toEqual([
      "张三_1:resume",
      "张三_1:confirmSubmit",
      "张三_1:sync",
      "张三_1:view",
      "张三_1:del",
      "李四_2:sync",
      "李四_2:view",
      "李四_2:withdraw",
      "王五_3:resume",
      "王五_3:confirmSubmit",
      "王五_3:sync",
      "王五_3:view",
      "王五_3:del",
    ]);
  });

  it("while a filing run is active leaves only the waiting case's ✓ enabled", async () => {
    const { probe } = await show();
    act(() => probe.batch.setFilingActive(true));
    expect(enabledButtons()).toEqual([]);
    act(() => probe.batch.setPreviewPartyId("P3"));
    expect(enabledButtons()).toEqual(["王五_3:confirmSubmit"]);
    expect(button("王五_3", "confirmSubmit").title).toBe("确认提交：通知停在预览屏的 RPA 立即真实提交（法律动作）");
    expect(button("张三_1", "confirmSubmit").title).toBe(
      "确认提交：继续网立并直接真实提交（跳过预览确认；站点已提交会安全拒绝）",
    );
  });

  it("hands a case over to its batch tab with a counted request, without and with submit override", async () => {
    const { probe } = await show();
    fireEvent.click(button("张三_1", "resume"));
    expect(confirm).not.toHaveBeenCalled();
    expect(probe.batch.filingRequest).toEqual({ batch: "B", partyId: "P1", seq: 1 });
    expect(probe.tabs.active.batchName).toBe("B");

    fireEvent.click(button("王五_3", "confirmSubmit"));
    expect(confirmTexts()).toEqual([
      "将继续网立案件 P3 并直接真实提交到人民法院在线服务网（跳过预览确认，提交后不可撤回；若站点已提交会自动安全拒绝）。确认继续？",
    ]);
    expect(probe.batch.filingRequest).toEqual({ batch: "B", partyId: "P3", submitOverride: true, seq: 2 });

    confirm.mockReturnValue(false);
    fireEvent.click(button("张三_1", "confirmSubmit"));
    expect(probe.batch.filingRequest?.seq).toBe(2);
    expect(fake.count("write_rpa_signal")).toBe(0);
  });

  it.each([
    ["ok: the robot goes on", { ok: true }, [], null],
    [
      "ok false: the case still waits",
      { ok: false, error: "没有等待中的 RPA" },
      ["确认提交失败：没有等待中的 RPA"],
      "P1",
    ],
    ["ok false without error", { ok: false }, ["确认提交失败：未知错误"], "P1"],
  ])("lets the waiting robot submit: %s", async (_, answer, alerts, left) => {
    fake.on("write_rpa_signal", answer);
    const { probe } = await show();
    act(() => probe.batch.setPreviewPartyId("P1"));
    fireEvent.click(button("张三_1", "confirmSubmit"));
    expect(confirmTexts()).toEqual([
      "案件 P1 正停在法院网预览屏。确认后 RPA 将立即真实提交（提交后不可撤回）。确认提交？",
    ]);
    await settle();
    expect(fake.callsOf("write_rpa_signal")).toEqual([{ name: "P1_submit" }]);
    expect(alertTexts()).toEqual(alerts);
    expect(probe.batch.previewPartyId).toBe(left);
    expect(probe.batch.filingRequest).toBeNull();
  });

  it("reports a signal that could not be sent and keeps the waiting case", async () => {
    fake.fail("write_rpa_signal", "court_rpa 无 RESULT 行");
    const { probe } = await show();
    act(() => probe.batch.setPreviewPartyId("P1"));
    fireEvent.click(button("张三_1", "confirmSubmit"));
    await settle();
    expect(alertTexts()).toEqual(["确认提交失败：court_rpa 无 RESULT 行"]);
    expect(probe.batch.previewPartyId).toBe("P1");
  });

  it.each([
    ["view", "李四_2", "view", "court_rpa_view", { partyId: "P2", batch: "B" }, []],
    ["sync", "李四_2", "sync", "court_rpa_sync_status", { partyId: "P2", batch: "B" }, []],
    [
      "delete",
      "张三_1",
      "del",
      "court_rpa_delete",
      { partyId: "P1", batch: "B", yes: true },
      ["确定删除该案在法院网的未提交草稿？此操作不可恢复。"],
    ],
    [
      "withdraw",
      "李四_2",
      "withdraw",
      "court_rpa_withdraw",
      { partyId: "P2", batch: "B", yes: true },
      ["确定撤回该案已提交的立案申请？撤回后需重新立案。"],
    ],
  ])("site action %s: its question, its call, the reload", async (_, folder, action, cmd, args, questions) => {
    const held = fake.hold(cmd);
    const { onChanged } = await show();
    fireEvent.click(button(folder, action));
    expect(confirmTexts()).toEqual(questions);
    await until(() => expect(button(folder, action)).toHaveTextContent("…"));
    expect(enabledButtons()).toEqual([`${folder}:${action}`]);
    act(() => held.resolve({ ok: true, found: true }));
    await until(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(fake.callsOf(cmd)).toEqual([args]);
    expect(alertTexts()).toEqual([]);
    expect(button(folder, action)).not.toHaveTextContent("…");
  });

  it.each([
    ["delete", "del"],
    ["withdraw", "withdraw"],
  ])("a cancelled %s calls nothing", async (_, action) => {
    confirm.mockReturnValue(false);
    const { onChanged } = await show();
    fireEvent.click(button(action === "del" ? "张三_1" : "李四_2", action));
    await settle();
    expect(fake.calls.filter((c) => c.cmd.startsWith("court_rpa"))).toEqual([]);
    expect(onChanged).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused action", { ok: false, error: "未登录" }, ["站点操作失败：未登录"]],
    ["a refusal without text", { ok: false }, ["站点操作失败：未知错误"]],
    ["an answer that is no object", "done", ["站点操作失败：未知错误"]],
  ])("alerts %s", async (_, answer, alerts) => {
    fake.on("court_rpa_view", answer);
    const { onChanged } = await show();
    fireEvent.click(button("李四_2", "view"));
    await until(() => expect(onChanged).toHaveBeenCalled());
    expect(alertTexts()).toEqual(alerts);
  });

  it("alerts a failed command and still reloads", async () => {
    fake.fail("court_rpa_sync_status", "court_rpa 无 RESULT 行");
    const { onChanged } = await show();
    fireEvent.click(button("李四_2", "sync"));
    await until(() => expect(onChanged).toHaveBeenCalled());
    expect(alertTexts()).toEqual(["站点操作失败：court_rpa 无 RESULT 行"]);
  });

  const NOT_FOUND =
    "法院网未找到该案，但无法自动确证已删除（该案未记录站点案件 ID，系旧版本立案所致）。\n\n" +
    "如你已在法院网「我的立案」列表核实该案确已删除，点「确定」人工标记为已删除；\n" +
    "点「取消」保持现状（可稍后再同步）。";

  it.each([
    [
      "found nothing, confirmed gone: no question",
      { ok: true, found: false, gone_confirmed: true },
      true,
      null,
      [],
      0,
      [],
    ],
    ["found: no question", { ok: true, found: true }, true, null, [], 0, []],
    ["found nothing, marked by hand", { ok: true, found: false }, true, { ok: true }, [NOT_FOUND], 1, []],
    ["found nothing, kept", { ok: true, found: false }, false, { ok: true }, [NOT_FOUND], 0, []],
    [
      "found nothing, the mark refused",
      { ok: true, found: false },
      true,
      { ok: false, error: "写入失败" },
      [NOT_FOUND],
      1,
      ["人工标记失败：写入失败"],
    ],
    [
      "found nothing, the mark refused without text",
      { ok: true, found: false, gone_confirmed: false },
      true,
      { ok: false },
      [NOT_FOUND],
      1,
      ["人工标记失败：未知错误"],
    ],
    [
      "a failed sync asks nothing",
      { ok: false, found: false, error: "超时" },
      true,
      null,
      [],
      0,
      ["站点操作失败：超时"],
    ],
  ])("sync: %s", async (_, answer, ok, mark, questions, marks, alerts) => {
    fake.on("court_rpa_sync_status", answer).on("court_rpa_mark_deleted", mark);
    confirm.mockReturnValue(ok);
    const { onChanged } = await show();
    fireEvent.click(button("李四_2", "sync"));
    await until(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(confirmTexts()).toEqual(questions);
    expect(fake.callsOf("court_rpa_mark_deleted")).toEqual(
      Array.from({ length: marks }, () => ({ partyId: "P2", batch: "B", yes: true })),
    );
    expect(alertTexts()).toEqual(alerts);
  });

  it("refuses a second site action while one is under way", async () => {
    const held = fake.hold("court_rpa_sync_status");
    fake.on("court_rpa_view", { ok: true });
    await show();
    fireEvent.click(button("李四_2", "sync"));
    fireEvent.click(button("李四_2", "view"));
    fireEvent.click(button("张三_1", "resume"));
    await settle();
    expect(fake.count("court_rpa_view")).toBe(0);
    act(() => held.resolve({ ok: true }));
    await settle();
    expect(fake.count("court_rpa_sync_status")).toBe(1);
  });

  it("keeps clicks on the actions from opening the case", async () => {
    fake.on("court_rpa_view", { ok: true });
    const onSelect = vi.fn();
    renderInFrame(
      <CaseList
        folders={FOLDERS}
        cases={CASES}
        selectedFolder={null}
        onSelect={onSelect}
        hasBatch
        batch="B"
        checkedFolders={new Set()}
        onChanged={() => {}}
      />,
    );
    await settle();
    fireEvent.click(button("李四_2", "view"));
    await settle();
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.getAllByTestId("filing-chip")).toHaveLength(4);
  });
});
