import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { FilingRequest } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { FilingPanel, type FilingPanelProps } from "./FilingPanel";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

let confirm: MockInstance<typeof window.confirm>;
beforeEach(() => {
  fake.reset();
  fake.on("court_rpa_get_config", { headless: false, has_password: true });
  confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
});
afterEach(() => confirm.mockRestore());

async function show(overrides: Partial<FilingPanelProps> = {}, before?: (f: ReturnType<typeof renderInFrame>) => void) {
  const onLog = vi.fn();
  const onDone = vi.fn();
  const props: FilingPanelProps = {
    batch: "B",
    partyId: null,
    busy: false,
    selectedPartyIds: ["P1", "P2", "P3"],
    allPartyIds: ["P1", "P2", "P3", "P4"],
    onOpenSettings: () => {},
    onLog,
    onDone,
    ...overrides,
  };
  const frame = renderInFrame(null);
  before?.(frame);
  frame.rerender(<FilingPanel {...props} />);
  await settle();
  const lines = () => onLog.mock.calls.map(([text, variant]) => `${variant}|${text}`);
  return { ...frame, onLog, onDone, lines, props };
}

const line = (text: string) => act(() => fake.emit("atom:log", text));
const badge = () => screen.queryByTestId("filing-running-badge");
const runResult = () => screen.queryByTestId("filing-run-result");
const dialog = () => screen.queryByTestId("rpa-preview-dialog");
const checkbox = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
const runSelected = () => fireEvent.click(screen.getByRole("button", { name: /^立选中/ }));

describe("FilingPanel: runs", () => {
  it("shows the stage of the robot's PROGRESS lines, ignoring those with ok, and clears all at the end", async () => {
    const held = fake.hold("court_rpa_file_batch");
    const { probe, onDone } = await show();
    runSelected();
    await until(() => expect(badge()).toHaveTextContent("立案中"));
    expect(probe.batch.filingActive).toBe(true);
    expect(screen.getByRole("button", { name: "立本批次" })).toBeDisabled();
    line('PROGRESS {"stage":"登录","party_id":"P1"}');
    expect(badge()).toHaveTextContent("立案中·登录");
    line('PROGRESS {"ok":true,"stage":"提取","party_id":"P1"}');
    line("PROGRESS 不是 JSON");
    expect(badge()).toHaveTextContent("立案中·登录");
    line('PREVIEW_READY {"party_id":"P1"}');
    expect(dialog()).not.toBeNull();
    act(() => held.resolve({ success: 3, failed: 0, skipped: 0, errors: [] }));
    await until(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(badge()).toBeNull();
    expect(dialog()).toBeNull();
    expect(probe.batch.filingActive).toBe(false);
    expect(probe.batch.previewPartyId).toBeNull();
  });

  it.each([
    ["off: no question, stops at the preview", false, true, 0, null],
    ["on, confirmed: the question names 3 cases", true, true, 1, true],
    ["on, cancelled: nothing starts", true, false, 1, undefined],
  ])("direct submit %s", async (_, direct, answer, questions, submit) => {
    fake.on("court_rpa_file_batch", { success: 3 });
    confirm.mockReturnValue(answer);
    const { lines } = await show();
    if (direct) fireEvent.click(checkbox("直接提交"));
    runSelected();
    await settle();
    expect(confirm.mock.calls).toEqual(
      questions
        ? [["将真实提交 3 案到人民法院在线服务网（法律动作，提交后不可撤回；勾选直接提交=跳过预览确认）。确认继续？"]]
        : [],
    );
    const calls = fake.callsOf("court_rpa_file_batch");
    if (submit === undefined) {
      expect(calls).toEqual([]);
      expect(lines()).toEqual([]);
    } else {
      expect(calls).toEqual([{ foldersJson: '["P1","P2","P3"]', batch: "B", submit: !!submit, headless: false }]);
      expect(lines()[0]).toBe(
        `default|开始 RPA 批量立案（立选中 3 案，${submit ? "直接提交（跳过预览确认）" : "预览屏确认后提交"}，可视化）`,
      );
    }
  });

  it.each([
    ["settings hidden: the switch starts off and runs pass --headless", { headless: true }, false, true],
    ["settings visible", { headless: false }, true, false],
    ["settings without the key", {}, true, false],
    ["a refused read leaves the default", { ok: false, headless: true }, true, false],
  ])("visible run: %s", async (_, settings, checked, headless) => {
    fake.on("court_rpa_get_config", settings).on("court_rpa_file_batch", { success: 1 });
    await show();
    expect(fake.callsOf("court_rpa_get_config")).toEqual([{ batch: "B" }]);
    expect(checkbox("可视化运行").checked).toBe(checked);
    fireEvent.click(screen.getByRole("button", { name: "立本批次" }));
    await settle();
    expect(fake.callsOf("court_rpa_file_batch")[0]).toMatchObject({ headless });
  });

  it("logs a settings read the module refused, with its error", async () => {
    fake.on("court_rpa_get_config", { ok: false, error: "读取配置失败: 文件损坏" });
    const { lines } = await show();
    expect(lines()).toEqual(["error|读取网立账号设置失败：读取配置失败: 文件损坏"]);
    expect(checkbox("可视化运行").checked).toBe(true);
  });

  it("turning the visible-run switch off sends --headless, and a failed settings read leaves it on", async () => {
    fake.fail("court_rpa_get_config", "no interpreter").on("court_rpa_file_batch", { success: 1 });
    const { lines } = await show();
    expect(checkbox("可视化运行").checked).toBe(true);
    fireEvent.click(checkbox("可视化运行"));
    runSelected();
    await settle();
    expect(fake.callsOf("court_rpa_file_batch")[0]).toMatchObject({ headless: true, submit: false });
    expect(lines()[0]).toBe("default|开始 RPA 批量立案（立选中 3 案，预览屏确认后提交，后台静默）");
  });

  it.each([
    [
      "all filed",
      { ok: true, success: 3, failed: 0, skipped: 1 },
      ["success|RPA 批量立案：成功 3，失败 0，预检拦截 1"],
    ],
    [
      "one failed",
      { success: 2, failed: 1, skipped: 0, errors: [{ party_id: "P3", err: "超时" }] },
      ["error|RPA 批量立案：成功 2，失败 1，预检拦截 0", "error|  ✗ P3：超时"],
    ],
    ["a failed login, ok false", { ok: false, error: "登录失败" }, ["error|RPA 批量立案失败：登录失败"]],
    [
      "ok false without error: the counts, as a failure",
      { ok: false },
      ["error|RPA 批量立案：成功 0，失败 0，预检拦截 0"],
    ],
  ])("list run lines: %s", async (_, answer, expected) => {
    fake.on("court_rpa_file_batch", answer);
    const { lines, onDone } = await show();
    runSelected();
    await until(() => expect(onDone).toHaveBeenCalled());
    expect(lines().slice(1)).toEqual(expected);
    // A failed run says so in the panel too, not only in the console.
    const failed = expected.filter((l) => l.startsWith("error|")).length > 0;
    expect(runResult()?.textContent ?? null).toBe(
      failed ? "✗ " + expected.map((l) => l.slice(l.indexOf("|") + 1).trim()).join("\n") : null,
    );
  });

  it("reports a run command that failed, in the console and in its result line", async () => {
    fake.fail("court_rpa_file_batch", "cwd=/r\nPYTHONPATH=/r\nPython 不可用\n");
    const { lines, onDone, probe } = await show();
    runSelected();
    await until(() => expect(onDone).toHaveBeenCalled());
    expect(lines().slice(1)).toEqual(["error|[RPA 批量立案] Python 不可用"]);
    expect(runResult()).toHaveTextContent("✗ [RPA 批量立案] Python 不可用");
    expect(probe.batch.filingActive).toBe(false);
  });

  it("keeps a run's failure with its batch, and drops it when the next run starts", async () => {
    fake.on("court_rpa_file_batch", { ok: false, error: "登录失败" });
    const { onDone, rerender, props } = await show();
    runSelected();
    await until(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(runResult()).toHaveTextContent("✗ RPA 批量立案失败：登录失败");
    rerender(<FilingPanel {...props} batch="C" />);
    await settle();
    expect(runResult()).toBeNull();
    rerender(<FilingPanel {...props} batch="B" />);
    await settle();
    expect(runResult()).toHaveTextContent("✗ RPA 批量立案失败：登录失败");
    const held = fake.hold("court_rpa_file_batch");
    runSelected();
    await until(() => expect(badge()).not.toBeNull());
    expect(runResult()).toBeNull();
    act(() => held.resolve({ ok: true, success: 3 }));
    await until(() => expect(onDone).toHaveBeenCalledTimes(2));
    expect(runResult()).toBeNull();
  });

  it("disables the run buttons while busy, and 立当前案 without a current case", async () => {
    await show({ busy: true });
    expect(screen.getByRole("button", { name: "立当前案" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "立选中（3）" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "立本批次" })).toBeDisabled();
  });
});

describe("FilingPanel: preview confirmation", () => {
  it.each([
    [
      "a numeric identifier without shot or court",
      'PREVIEW_READY {"party_id":1024}',
      "立案预览确认 · 1024",
      "",
      "1024",
    ],
    [
      "an identifier with its court",
      'PREVIEW_READY {"party_id":"P1","court":"某某区人民法院"}',
      "立案预览确认 · P1",
      "某某区人民法院",
      "P1",
    ],
  ])("opens on %s with the placeholder", async (_, text, title, court, id) => {
    const { probe } = await show();
    line(text);
    expect(screen.getByRole("dialog", { name: title })).toBeInTheDocument();
    expect(dialog()?.querySelector(".rpa-preview-court")?.textContent).toBe(court);
    expect(dialog()).toHaveTextContent("预览截图加载中…（也可直接在打开的浏览器中核对）");
    expect(fake.count("read_rpa_preview")).toBe(0);
    expect(probe.batch.previewPartyId).toBe(id);
  });

  it.each([
    [
      "read: the screenshot shows",
      (f: typeof fake) => f.on("read_rpa_preview", "iVBORw=="),
      "data:image/png;base64,iVBORw==",
    ],
    ["unreadable: the placeholder stays", (f: typeof fake) => f.fail("read_rpa_preview", "读取预览截图失败: x"), null],
  ])("the shot %s", async (_, script, src) => {
    script(fake);
    await show();
    line('PREVIEW_READY {"party_id":"P1","shot":"/d/P1.png"}');
    await settle();
    expect(fake.callsOf("read_rpa_preview")).toEqual([{ path: "/d/P1.png" }]);
    const img = screen.queryByRole("img", { name: "法院网立案预览截图" });
    expect(img?.getAttribute("src") ?? null).toBe(src);
  });

  it("a later preview replaces the open one, and a late shot of the earlier one is dropped", async () => {
    const held = fake.hold("read_rpa_preview");
    await show();
    line('PREVIEW_READY {"party_id":"P1","shot":"/d/P1.png"}');
    line('PREVIEW_READY {"party_id":"P2"}');
    act(() => held.resolve("AAAA"));
    await settle();
    expect(screen.getByRole("dialog", { name: "立案预览确认 · P2" })).toBeInTheDocument();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it.each([
    ["submit", { ok: true }, "default|已确认提交 1024，RPA 继续提交流程"],
    ["stop", { ok: true }, "log|已放弃提交 1024（站点保留待提交草稿）"],
    ["submit", { ok: false, error: "没有等待该案的 RPA" }, "error|[预览确认] 没有等待该案的 RPA"],
    ["stop", { ok: false }, "error|[预览确认] 未知错误"],
  ] as const)("decides %s answered %o", async (kind, answer, expected) => {
    const held = fake.hold("write_rpa_signal");
    const { lines, probe } = await show();
    line('PREVIEW_READY {"party_id":1024}');
    fireEvent.click(screen.getByTestId(kind === "submit" ? "rpa-preview-submit" : "rpa-preview-stop"));
    await until(() => expect(screen.getByTestId("rpa-preview-stop")).toBeDisabled());
    expect(screen.getByTestId("rpa-preview-submit")).toHaveTextContent("处理中…");
    act(() => held.resolve(answer));
    await until(() => expect(dialog()).toBeNull());
    expect(fake.callsOf("write_rpa_signal")).toEqual([{ name: `1024_${kind}` }]);
    expect(lines()).toEqual([expected]);
    expect(probe.batch.previewPartyId).toBeNull();
  });

  it("a signal that could not be sent is reported and the confirmation still closes", async () => {
    fake.fail("write_rpa_signal", "court_rpa 无 RESULT 行");
    const { lines, probe } = await show();
    line('PREVIEW_READY {"party_id":"P1"}');
    fireEvent.click(screen.getByTestId("rpa-preview-submit"));
    await until(() => expect(dialog()).toBeNull());
    expect(lines()).toEqual(["error|[预览确认] court_rpa 无 RESULT 行"]);
    expect(probe.batch.previewPartyId).toBeNull();
  });

  it("closes when previewPartyId becomes null from outside", async () => {
    const { probe } = await show();
    line('PREVIEW_READY {"party_id":"P1","court":"法院"}');
    expect(dialog()).not.toBeNull();
    act(() => probe.batch.setPreviewPartyId(null));
    expect(dialog()).toBeNull();
  });

  it("stops listening when it goes away", async () => {
    const { view } = await show();
    expect(fake.listenerCount("atom:log")).toBe(1);
    view.unmount();
    await settle();
    expect(fake.listenerCount("atom:log")).toBe(0);
  });
});

describe("FilingPanel: hand-over from the case list", () => {
  const request = (over: Partial<FilingRequest> = {}): FilingRequest => ({
    batch: "B",
    partyId: "P1",
    seq: 1,
    ...over,
  });

  it("leaves a request for another batch", async () => {
    const { probe } = await show();
    act(() => probe.batch.setFilingRequest(request({ batch: "其他批次" })));
    await settle();
    expect(probe.batch.filingRequest).toEqual(request({ batch: "其他批次" }));
    expect(fake.count("court_rpa_file")).toBe(0);
  });

  it("drops a request during a pipeline run", async () => {
    const { probe, lines } = await show({ busy: true });
    act(() => probe.batch.setFilingRequest(request()));
    await settle();
    expect(probe.batch.filingRequest).toBeNull();
    expect(fake.count("court_rpa_file")).toBe(0);
    expect(lines()).toEqual(["error|[断点续跑] P1：立案/流水线正在运行，请稍后再试"]);
  });

  it("drops a request during a filing run", async () => {
    fake.hold("court_rpa_file_batch");
    const { probe, lines } = await show();
    runSelected();
    await settle();
    act(() => probe.batch.setFilingRequest(request({ partyId: "P9" })));
    await settle();
    expect(fake.count("court_rpa_file")).toBe(0);
    expect(lines().at(-1)).toBe("error|[断点续跑] P9：立案/流水线正在运行，请稍后再试");
  });

  it.each([
    [
      "with submitOverride: submits although the switch is off",
      { submitOverride: true },
      false,
      true,
      "断点续跑 P1·确认提交",
    ],
    ["without: stops at the preview", {}, false, false, "断点续跑 P1·继续网立"],
    ["without, the switch on: submits", {}, true, true, "断点续跑 P1·继续网立"],
  ])("runs a request %s", async (_, over, direct, submit, label) => {
    fake.on("court_rpa_file", { ok: true, stage: "已提交" });
    const { probe, lines, onDone } = await show();
    if (direct) fireEvent.click(checkbox("直接提交"));
    act(() => probe.batch.setFilingRequest(request(over)));
    await until(() => expect(onDone).toHaveBeenCalled());
    expect(confirm).not.toHaveBeenCalled();
    expect(probe.batch.filingRequest).toBeNull();
    expect(fake.callsOf("court_rpa_file")).toEqual([{ partyId: "P1", batch: "B", submit, headless: false }]);
    expect(lines()).toEqual([
      `default|开始 RPA 立案（${label}，${submit ? "直接提交（跳过预览确认）" : "预览屏确认后提交"}，可视化）`,
      "success|RPA 立案完成（已提交）",
    ]);
  });

  it("takes over a request that was pending when it was shown, once", async () => {
    fake.on("court_rpa_file", { ok: false, error: "登录失败" });
    const { lines, onDone } = await show({}, (f) => act(() => f.probe.batch.setFilingRequest(request())));
    await until(() => expect(onDone).toHaveBeenCalled());
    expect(fake.count("court_rpa_file")).toBe(1);
    expect(lines().at(-1)).toBe("error|RPA 立案失败：登录失败");
  });
});
