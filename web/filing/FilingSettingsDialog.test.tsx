import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { FilingSettingsDialog } from "./FilingSettingsDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const CLOUD = { base_url: "http://saas.test/api", token_masked: "", match_by: "客户号", case_package_id: "" };

beforeEach(() => {
  fake.reset();
  fake
    .on("get_filing_config", CLOUD)
    .on("court_rpa_get_config", { username: "", has_password: false })
    .on("list_batches", { ok: true, batches: [{ name: "A" }, { name: "B" }, { name: "C" }] })
    .on("save_filing_config", { ok: true })
    .on("save_filing_batch_config", { ok: true })
    .on("test_filing_connection", { ok: true, caseitem_count: 4 })
    .on("court_rpa_save_config", { ok: true })
    .on("court_rpa_save_batch_config", { ok: true })
    .on("court_rpa_set_password", { ok: true })
    .on("court_rpa_test_login", { ok: true, method: "账号密码登录" })
    .on("court_rpa_copy_batch_config", { ok: true, password_copied: true });
});

async function show(batch: string | null, visible = true) {
  const onClose = vi.fn();
  const view = render(<FilingSettingsDialog visible={visible} batch={batch} onClose={onClose} />);
  const again = async (next: string | null, shown = true) => {
    view.rerender(<FilingSettingsDialog visible={shown} batch={next} onClose={onClose} />);
    await settle();
  };
  await settle();
  return { again, onClose };
}

const field = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string | RegExp, value: string) => fireEvent.change(field(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const courtTab = () => fireEvent.click(screen.getByRole("tab", { name: "网立账号" }));
const errorLine = () => screen.queryByTestId("filing-settings-error")?.textContent ?? null;
const parsed = (cmd: string) => fake.callsOf(cmd).map((a) => JSON.parse(String(a.payload)) as unknown);
const commands = () => fake.calls.map((c) => c.cmd);

describe("FilingSettingsDialog: its frame", () => {
  it("renders nothing while hidden, and closes only by its two close buttons, not by Escape", async () => {
    const { again, onClose } = await show("A", false);
    expect(screen.queryByTestId("filing-settings")).toBeNull();
    expect(fake.calls).toEqual([]);
    await again("A");
    expect(screen.getByRole("dialog", { name: "云服务设置" })).toBeInTheDocument();
    fireEvent.click(document.querySelector(".onboard-overlay")!);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    for (const close of screen.getAllByRole("button", { name: "关闭" })) fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(2);
    courtTab();
    fireEvent.click(screen.getAllByRole("button", { name: "关闭" })[1]);
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe("FilingSettingsDialog: while its reads are out", () => {
  it("is busy from the first frame of an opening, before its reads have started", async () => {
    const never = () => new Promise(() => {});
    fake.on("get_filing_config", never).on("court_rpa_get_config", never).on("list_batches", never);
    const before: (string | null)[] = []; // each value aria-busy had before a change
    const observer = new MutationObserver((records) => before.push(...records.map((r) => r.oldValue)));
    observer.observe(document.body, {
      subtree: true,
      attributes: true,
      attributeOldValue: true,
      attributeFilter: ["aria-busy"],
    });
    const { again } = await show("A");
    await again("A", false);
    await again("B");
    observer.disconnect();
    expect(screen.getByRole("dialog", { name: "云服务设置" }).getAttribute("aria-busy")).toBe("true");
    expect(before).not.toContain("false");
  });

  it("says it is busy until every read of its latest opening has answered", async () => {
    const waiting: (() => void)[] = [];
    const later = (answer: unknown) => () => new Promise((resolve) => waiting.push(() => resolve(answer)));
    fake
      .on("get_filing_config", later(CLOUD))
      .on("court_rpa_get_config", later({ username: "", has_password: false }))
      .on("list_batches", later({ ok: true, batches: [{ name: "A" }, { name: "B" }] }));
    const busy = () => screen.getByRole("dialog", { name: "云服务设置" }).getAttribute("aria-busy");
    const answer = async (count: number) => {
      for (const go of waiting.splice(0, count)) act(go);
      await settle();
    };
    const { again } = await show("A");
    expect(busy()).toBe("true");
    await answer(3);
    expect(busy()).toBe("false");
    await again("A", false);
    await again("A");
    expect(busy()).toBe("true");
    await again("B");
    await answer(3); // the reopening's reads, for a scope left meanwhile
    expect(busy()).toBe("true");
    await answer(2);
    expect(busy()).toBe("true");
    await answer(1);
    expect(busy()).toBe("false");
  });
});

describe("FilingSettingsDialog: the cloud payloads", () => {
  it.each([
    [
      "global scope, token typed with blanks",
      null,
      "  tok-123  ",
      [{ base_url: " http://h/api ", match_by: "合同编号", case_package_id: " PKG ", token: "tok-123" }],
      [],
    ],
    [
      "global scope, no token typed",
      null,
      "   ",
      [{ base_url: " http://h/api ", match_by: "合同编号", case_package_id: " PKG " }],
      [],
    ],
    [
      "batch scope: the package id goes to the batch, trimmed",
      "A",
      "tok",
      [{ base_url: " http://h/api ", match_by: "合同编号", token: "tok" }],
      [{ batch: "A", payload: '{"case_package_id":"PKG"}' }],
    ],
  ])("%s", async (_, batch, token, globalPayloads, batchCalls) => {
    await show(batch);
    type("SaaS API 地址（base_url）", " http://h/api ");
    type(/^资产包 ID/, " PKG ");
    type(/^Token/, token);
    fireEvent.change(screen.getByLabelText("案件匹配字段（match_by）"), { target: { value: "合同编号" } });
    click("保存");
    await until(() => expect(fake.count("get_filing_config")).toBe(2));
    expect(parsed("save_filing_config")).toEqual(globalPayloads);
    expect(fake.callsOf("save_filing_batch_config")).toEqual(batchCalls);
    expect(fake.callsOf("get_filing_config")).toEqual(batch ? [{ batch }, { batch }] : [{}, {}]);
  });
});

describe("FilingSettingsDialog: what a cloud load shows", () => {
  it.each([
    [
      "legacy 甲方识别码 in global scope",
      null,
      { ...CLOUD, match_by: "甲方识别码", case_package_id: "G1" },
      "案件识别码",
      "G1",
      "请提供资产包ID",
      null,
      false,
    ],
    ["nothing stored", null, { base_url: "" }, "客户号", "", "请提供资产包ID", null, true],
    [
      "batch scope with a global id and none of its own",
      "A",
      { ...CLOUD, case_package_id: "G1", batch_case_package_id: "", global_case_package_id: "G1" },
      "客户号",
      "",
      "留空使用全局值 G1",
      "资产包 ID 按批次保存（batches/A.yaml），只影响本批次上传；留空回退全局值（当前全局：G1）。",
      false,
    ],
    [
      "batch scope, global id only as case_package_id",
      "A",
      { ...CLOUD, case_package_id: "G2", batch_case_package_id: "OWN" },
      "客户号",
      "OWN",
      "留空使用全局值 G2",
      "资产包 ID 按批次保存（batches/A.yaml），只影响本批次上传；留空回退全局值（当前全局：G2）。",
      false,
    ],
    [
      "batch scope without a global id",
      "A",
      { ...CLOUD, global_case_package_id: "" },
      "客户号",
      "",
      "请录入本批次的资产包ID",
      "资产包 ID 按批次保存（batches/A.yaml），只影响本批次上传；留空回退全局值（全局未设置）。",
      false,
    ],
  ])("%s", async (_, batch, answer, matchBy, packageId, placeholder, note, warned) => {
    fake.on("get_filing_config", answer);
    await show(batch);
    expect((screen.getByLabelText("案件匹配字段（match_by）") as HTMLSelectElement).value).toBe(matchBy);
    const pkg = field(batch ? `资产包 ID（批次：${batch}）` : "资产包 ID（case_package_id）");
    expect(pkg.value).toBe(packageId);
    expect(pkg.placeholder).toBe(placeholder);
    if (note) expect(screen.getByText(note)).toBeInTheDocument();
    expect(screen.queryByText("请提供资产包ID（SaaS 侧 casePackage）") !== null).toBe(warned);
  });

  it("shows a stored token masked beside its empty field, and a failed load in the error line", async () => {
    fake.on("get_filing_config", { ...CLOUD, token_masked: "ab****yz" });
    const { again } = await show(null);
    expect(screen.getByText("Token（当前：ab****yz，留空保留原值）")).toBeInTheDocument();
    expect(field(/^Token/).value).toBe("");
    expect(field(/^Token/).placeholder).toBe("••••••");
    expect(field(/^Token/).type).toBe("password");
    click("显示");
    expect(field(/^Token/).type).toBe("text");
    fake.fail("get_filing_config", "filing 无 RESULT 行");
    await again(null, false);
    await again(null);
    expect(field(/^Token/).type).toBe("password");
    expect(errorLine()).toBe("filing 无 RESULT 行");
  });

  it.each([
    [
      "a read the module refused shows its error",
      { ok: false, error: "读取配置失败: 文件损坏" },
      "读取配置失败: 文件损坏",
    ],
    ["a refusal without a text shows the fallback", { ok: false }, "读取网立账号设置失败"],
  ])("account load: %s and keeps the fields", async (_what, answer, shown) => {
    fake.on("court_rpa_get_config", answer);
    await show("A");
    expect(errorLine()).toBe(shown);
    courtTab();
    expect(field("法院网账号（手机号/身份证号）").value).toBe("");
  });

  it("account load: a failed call is silent", async () => {
    fake.fail("court_rpa_get_config", "court_rpa 无 RESULT 行");
    await show("A");
    expect(errorLine()).toBeNull();
  });
});

describe("FilingSettingsDialog: save orders and their fallback texts", () => {
  it.each([
    ["global refused without a text", null, { save_filing_config: { ok: false } }, ["save_filing_config"], "保存失败"],
    [
      "global refused with a text",
      null,
      { save_filing_config: { ok: false, error: "地址须以 http 开头" } },
      ["save_filing_config"],
      "地址须以 http 开头",
    ],
    [
      "batch package refused",
      "A",
      { save_filing_batch_config: { ok: false } },
      ["save_filing_config", "save_filing_batch_config"],
      "批次资产包 ID 保存失败",
    ],
    ["batch saved", "A", {}, ["save_filing_config", "save_filing_batch_config", "get_filing_config"], null],
  ])("cloud: %s", async (_, batch, answers, order, error) => {
    for (const [cmd, answer] of Object.entries(answers)) fake.on(cmd, answer);
    await show(batch);
    fake.calls.length = 0;
    click("保存");
    await until(() => expect(screen.getByRole("button", { name: "保存" })).toBeEnabled());
    await settle();
    expect(commands()).toEqual(order);
    expect(errorLine()).toBe(error);
  });

  it.each([
    ["global, no password typed", null, "", {}, ["court_rpa_save_config", "court_rpa_get_config"], null],
    [
      "batch, with a password",
      "A",
      " pw ",
      {},
      ["court_rpa_save_batch_config", "court_rpa_set_password", "court_rpa_get_config"],
      null,
    ],
    [
      "record refused",
      "A",
      "pw",
      { court_rpa_save_batch_config: { ok: false } },
      ["court_rpa_save_batch_config"],
      "法院网账号保存失败",
    ],
    [
      "password refused",
      null,
      "pw",
      { court_rpa_set_password: { ok: false } },
      ["court_rpa_save_config", "court_rpa_set_password"],
      "密码保存失败",
    ],
    [
      "a rejected call",
      null,
      "",
      { court_rpa_save_config: new Error("boom") },
      ["court_rpa_save_config"],
      "Error: boom",
    ],
  ])("account: %s", async (_, batch, password, answers, order, error) => {
    for (const [cmd, answer] of Object.entries(answers)) {
      if (answer instanceof Error) fake.fail(cmd, String(answer));
      else fake.on(cmd, answer);
    }
    await show(batch);
    courtTab();
    type(/^密码/, password);
    fake.calls.length = 0;
    click(batch ? `保存到批次「${batch}」` : "保存全局账号");
    await until(() => expect(commands().length).toBe(order.length));
    await settle();
    expect(commands()).toEqual(order);
    expect(errorLine()).toBe(error);
    if (order.includes("court_rpa_set_password")) {
      expect(fake.callsOf("court_rpa_set_password")).toEqual([{ password: password.trim(), batch: batch ?? null }]);
    }
    // Only a stored password leaves its field.
    expect(field(/^密码/).value).toBe(error ? password : "");
  });

  it("sends the account record trimmed, with headless the inverse of the visible switch", async () => {
    await show("A");
    courtTab();
    type("法院网账号（手机号/身份证号）", " 13800000000 ");
    type("代理人联系电话（留空用站点账号预填值）", " 13900000000 ");
    fireEvent.change(screen.getByLabelText("用户类型（登录页对应 Tab）"), { target: { value: "律师用户" } });
    fireEvent.click(screen.getByRole("checkbox"));
    expect(screen.getByText("后台静默：不弹窗口、不占屏幕")).toBeInTheDocument();
    click("保存到批次「A」");
    await until(() => expect(fake.count("court_rpa_save_batch_config")).toBe(1));
    expect(parsed("court_rpa_save_batch_config")).toEqual([
      {
        username: "13800000000",
        user_type: "律师用户",
        agent_type: "执业律师",
        agent_phone: "13900000000",
        mediation: "不同意",
        headless: true,
      },
    ]);
  });
});

describe("FilingSettingsDialog: tests and copies", () => {
  it.each([
    [
      "the save refused",
      { save_filing_config: { ok: false, error: "base_url 须为 http(s)" } },
      "✗ base_url 须为 http(s)",
      false,
    ],
    ["the save refused silently", { save_filing_config: { ok: false } }, "✗ 保存失败", false],
    ["the save rejected", { save_filing_config: "reject" }, "✗ 解析 RESULT 失败: x", false],
    ["connected", {}, "✓ 连通，caseitem 共 4 条", true],
    ["not reached", { test_filing_connection: { ok: false, error: "连接超时" } }, "✗ 连接超时", true],
  ])("a connection test with %s", async (_, answers, line, tested) => {
    for (const [cmd, answer] of Object.entries(answers)) {
      if (answer === "reject") fake.fail(cmd, "解析 RESULT 失败: x");
      else fake.on(cmd, answer);
    }
    await show(null);
    type(/^Token/, "secret-token");
    click("测试连接");
    await until(() => expect(screen.getByTestId("filing-connection")).toHaveTextContent(line));
    expect(fake.count("test_filing_connection")).toBe(tested ? 1 : 0);
    expect(errorLine()).toBeNull();
    expect(field(/^Token/).value).toBe("secret-token");
  });

  it.each([
    [{ ok: true, method: "账号密码登录" }, "✓ 已登录（方式：账号密码登录）", "ms-test ok"],
    [{ ok: false, error: "密码错误" }, "✗ 密码错误", "ms-test fail"],
    [{ ok: false }, "✗ 登录失败", "ms-test fail"],
  ])("a login test answered %j", async (answer, message, classes) => {
    fake.on("court_rpa_test_login", answer);
    await show("A");
    courtTab();
    type(/^密码/, "pw");
    click("测试登录");
    await until(() => expect(screen.getByTestId("court-message")).toHaveTextContent(message));
    expect(screen.getByTestId("court-message").className).toBe(classes);
    expect(commands().slice(-3)).toEqual([
      "court_rpa_save_batch_config",
      "court_rpa_set_password",
      "court_rpa_test_login",
    ]);
    expect(fake.callsOf("court_rpa_test_login")).toEqual([{ batch: "A", wait: null }]);
  });

  it.each([
    [true, "✓ 已从「B」复制账号设置（含密码）"],
    [false, "✓ 已从「B」复制账号设置（源无密码，请自行设置）"],
  ])("a copy with password_copied %s", async (copied, message) => {
    fake.on("court_rpa_copy_batch_config", { ok: true, password_copied: copied });
    await show("A");
    courtTab();
    const source = screen.getByLabelText("从其他批次复制设置") as HTMLSelectElement;
    expect([...source.options].map((o) => o.textContent)).toEqual(["选择源批次…", "B", "C"]);
    expect(screen.getByRole("button", { name: "复制" })).toBeDisabled();
    fireEvent.change(source, { target: { value: "B" } });
    const loads = fake.count("court_rpa_get_config");
    click("复制");
    await until(() => expect(screen.getByTestId("court-message")).toHaveTextContent(message));
    expect(fake.callsOf("court_rpa_copy_batch_config")).toEqual([{ fromBatch: "B", toBatch: "A" }]);
    expect(fake.count("court_rpa_get_config")).toBe(loads + 1);
    expect(source.value).toBe("");
  });

  it("shows the global account without a copy row, and no copy row when the batch is alone", async () => {
    const { again } = await show(null);
    courtTab();
    expect(screen.getByText(/^未选批次：以下为/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "保存全局账号" })).toBeInTheDocument();
    expect(fake.count("list_batches")).toBe(0);
    fake.on("list_batches", { ok: true, batches: [{ name: "A" }] });
    await again("A");
    expect(screen.getByText("批次「A」")).toBeInTheDocument();
    expect(screen.queryByLabelText("从其他批次复制设置")).toBeNull();
  });
});

describe("FilingSettingsDialog: a change of scope", () => {
  it("keeps a typed password across a close, and empties it when the batch changes", async () => {
    const { again } = await show("A");
    courtTab();
    type(/^密码/, "typed-for-A");
    await again("A", false);
    await again("A");
    expect(field(/^密码/).value).toBe("typed-for-A");
    await again("A", false);
    await again("B", false);
    await again("B");
    expect(field(/^密码/).value).toBe("");
    click("保存到批次「B」");
    await until(() => expect(fake.count("court_rpa_save_batch_config")).toBe(1));
    await settle();
    expect(fake.count("court_rpa_set_password")).toBe(0);
  });

  it("drops loads answered for a batch left meanwhile, even when they land last", async () => {
    const pending: Record<string, (answer: unknown) => void> = {};
    const later = (cmd: string) => (args: Record<string, unknown>) =>
      new Promise((resolve) => (pending[`${cmd}:${String(args.batch)}`] = resolve));
    fake.on("get_filing_config", later("cloud")).on("court_rpa_get_config", later("account"));
    const { again } = await show("A");
    await again("B");
    act(() => pending["cloud:B"]({ ...CLOUD, base_url: "http://b/api", batch_case_package_id: "PKG-B" }));
    act(() => pending["account:B"]({ username: "user-b", has_password: false }));
    await settle();
    act(() => pending["cloud:A"]({ ...CLOUD, base_url: "http://a/api", batch_case_package_id: "PKG-A" }));
    act(() => pending["account:A"]({ username: "user-a", has_password: true }));
    await settle();
    expect([field("SaaS API 地址（base_url）").value, field(/^资产包 ID/).value]).toEqual(["http://b/api", "PKG-B"]);
    courtTab();
    expect(field("法院网账号（手机号/身份证号）").value).toBe("user-b");
    expect(field(/^密码/).placeholder).toBe("未设置");
  });
});

describe("FilingSettingsDialog: reads and lines that land late", () => {
  it("a read that lands while a field is typed into fills the others and keeps the typed one", async () => {
    const held = fake.hold("get_filing_config");
    const account = fake.hold("court_rpa_get_config");
    await show(null);
    type("SaaS API 地址（base_url）", "http://127.0.0.1:9/api");
    act(() => held.resolve({ ...CLOUD, base_url: "http://stored/api", case_package_id: "PKG-1" }));
    courtTab();
    type("法院网账号（手机号/身份证号）", "typed-user");
    act(() => account.resolve({ username: "stored-user", agent_phone: "13900000000", has_password: true }));
    await settle();
    expect(field("法院网账号（手机号/身份证号）").value).toBe("typed-user");
    expect(field("代理人联系电话（留空用站点账号预填值）").value).toBe("13900000000");
    fireEvent.click(screen.getByRole("tab", { name: "BrisklaneSaaS" }));
    expect(field("SaaS API 地址（base_url）").value).toBe("http://127.0.0.1:9/api");
    expect(field(/^资产包 ID/).value).toBe("PKG-1");
  });

  it("a login test's line belongs to the batch it tested, even when it lands after a switch", async () => {
    const login = fake.hold("court_rpa_test_login");
    const { again } = await show("A");
    courtTab();
    click("测试登录");
    await until(() => expect(login.waiting).toBe(1));
    await again("B");
    act(() => login.resolve({ ok: true, method: "账号密码登录" }));
    await settle();
    expect(screen.queryByTestId("court-message")).toBeNull();
    await again("A");
    expect(screen.getByTestId("court-message")).toHaveTextContent("✓ 已登录（方式：账号密码登录）");
    await again("B");
    expect(screen.queryByTestId("court-message")).toBeNull();
  });
});

describe("FilingSettingsDialog: what the page sent is never shown back", () => {
  const ECHO = (secret: string) => `cwd=/r\nPYTHONPATH=/r\nargv: ['set-password', '--password', '${secret}']\n`;
  it.each([
    [
      "a password echoed by a failed set_password",
      "court",
      () => fake.fail("court_rpa_set_password", ECHO("pw-7788")),
      "pw-7788",
      "保存到批次「A」",
    ],
    [
      "a password in a refusal of set_password",
      "court",
      () => fake.on("court_rpa_set_password", { ok: false, error: "拒绝保存 pw-7788" }),
      "pw-7788",
      "保存到批次「A」",
    ],
    [
      "a password echoed by a login test's save",
      "court",
      () => fake.fail("court_rpa_set_password", ECHO("pw-7788")),
      "pw-7788",
      "测试登录",
    ],
    [
      "a token echoed by a failed save_filing_config",
      "cloud",
      () => fake.fail("save_filing_config", 'cwd=/r\nPYTHONPATH=/r\npayload {"token": "tok-5566"}\n'),
      "tok-5566",
      "保存",
    ],
    [
      "a token in a refusal of save_filing_config",
      "cloud",
      () => fake.on("save_filing_config", { ok: false, error: "token tok-5566 无效" }),
      "tok-5566",
      "测试连接",
    ],
  ])("masks %s", async (_what, tab, answer, secret, button) => {
    answer();
    await show("A");
    if (tab === "court") {
      courtTab();
      type(/^密码/, ` ${secret} `);
    } else {
      type(/^Token/, secret);
    }
    click(button);
    await settle();
    await until(() => expect(document.body.textContent).toContain("***"));
    expect(document.body.textContent).not.toContain(secret);
  });
});
