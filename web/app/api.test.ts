import { describe, expect, it, vi } from "vitest";
import * as api from "./api";
import { fake } from "./testing/fakeBridge";

vi.mock("./bridge", () => import("./testing/fakeBridge"));

// prettier-ignore
const WRAPPERS = [
  "listCases", "listBatches", "batchProgressStats", "searchAllCases", "consoleAppend", "consoleTail",
  "consoleClear", "createBatch", "listProfiles", "updateBatch", "deleteBatch", "batchConfirmItem",
  "batchPendingItems", "caselistSaveAlias", "caselistSaveAliases", "caselistListAliases", "detectColumns",
  "runExtract", "runOcr", "runComplaint", "runEvidenceDir", "runStoryline", "readStoryline", "runChecks",
  "runJurisdiction", "runJurisdictionSync", "jurisdictionSetCourt", "pipelineRunRecord", "runPipeline",
  "stopPipeline", "pausePipeline", "resumePipeline", "inspectDashboard", "inspectDashboardChanges", "readChecks",
  "readJurisdiction", "getProjectRoot", "listModels", "saveModels", "testModel", "runOnboard", "stopOnboard", "backfillPlan",
  "backfillApply", "chatAdjust", "applyAdjust", "previewAdjust", "materialSetUploadFlag", "listAdjustRules",
  "revokeAdjustRule", "clearAdjustRules", "exportAdjustRules", "importAdjustRules", "saveAdjustHistory",
  "partiesGet", "partiesSet", "loadAdjustHistory", "openCaseFile", "runFilingUpload", "runFilingUploadBatch",
  "testFilingConnection", "getFilingConfig", "saveFilingConfig", "courtRpaGetConfig", "courtRpaSaveConfig",
  "courtRpaSaveBatchConfig", "courtRpaCopyBatchConfig", "courtRpaSetPassword", "courtRpaTestLogin",
  "writeRpaSignal", "readRpaPreview", "courtRpaFile", "courtRpaFileBatch", "courtRpaSyncStatus",
  "courtRpaMarkDeleted", "courtRpaView", "courtRpaDelete", "courtRpaWithdraw", "saveFilingBatchConfig",
  "exportTables", "exportCasePackage", "exportBatchPackage", "exportFilesZip", "exportOutputFile",
  "fileopsChat", "fileopsPlan", "fileopsApply", "accountSendCode", "accountLogin", "accountFetchPolicies",
  "accountBrandGet", "accountBrandSave", "accountBrandLogo", "accountBrandLogoClear", "accountLogout",
  "accountStatus", "accountCheckUpdate", "accountRefreshSnapshot", "accountFetchAnnouncements",
];

const SUBSCRIBERS = ["listenAtomLog", "listenOnboardLog", "listenBackfillLog"];

type Wrapper = (...args: unknown[]) => Promise<unknown>;
const wrapper = (name: string) => (api as unknown as Record<string, Wrapper>)[name];

function snake(name: string): string {
  return name.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());
}

async function sent(call: () => Promise<unknown>) {
  fake.reset();
  await call().catch(() => {});
  expect(fake.calls).toHaveLength(1);
  return fake.calls[0];
}

describe("the wrapper list", () => {
  it("has exactly the 99 wrappers, plus the subscribers and GLOBAL_BATCH", () => {
    expect(WRAPPERS).toHaveLength(99);
    expect(new Set(WRAPPERS).size).toBe(99);
    const exported = Object.keys(api).sort();
    expect(exported).toEqual([...WRAPPERS, ...SUBSCRIBERS, "GLOBAL_BATCH"].sort());
    expect(api.GLOBAL_BATCH).toBe("全局");
  });

  it.each(WRAPPERS)("%s calls the command of its own name", async (name) => {
    const call = await sent(() => wrapper(name)("a", "b", "c", "d"));
    expect(call.cmd).toBe(snake(name));
  });
});

// Each wrapper with every parameter given: the exact wire arguments.
const FULL: [string, unknown[], Record<string, unknown>][] = [
  ["listCases", ["/cases"], { casesDir: "/cases" }],
  ["searchAllCases", ["张三", 20], { query: "张三", limit: 20 }],
  ["consoleTail", ["b", 0], { batch: "b", limit: 0 }],
  [
    "createBatch",
    ["n", "/c", "/t.xlsx", "/o", "p*", "{}", "prof", "basis", "court"],
    {
      name: "n",
      casesDir: "/c",
      taizhangPath: "/t.xlsx",
      output: "/o",
      folderPattern: "p*",
      columnMap: "{}",
      profile: "prof",
      jurisdictionBasis: "basis",
      jurisdictionCourt: "court",
    },
  ],
  ["deleteBatch", ["b", false, true], { batch: "b", withRules: false, withOutput: true }],
  ["batchConfirmItem", ["b", "i1", "yes"], { batch: "b", itemId: "i1", choice: "yes" }],
  ["caselistSaveAlias", ["b", "f", "L"], { batch: "b", folder: "f", label: "L" }],
  ["caselistSaveAliases", ["b", { f1: "甲" }], { batch: "b", aliasesJson: '{"f1":"甲"}' }],
  ["detectColumns", ["/t.xlsx"], { taizhangPath: "/t.xlsx" }],
  ["runExtract", ["f", "b"], { folder: "f", batch: "b" }],
  ["runOcr", ["f", "p", "b"], { folder: "f", partyId: "p", batch: "b" }],
  ["runStoryline", ["p", "b"], { partyId: "p", batch: "b" }],
  ["readStoryline", ["p", "/o"], { partyId: "p", output: "/o" }],
  ["runJurisdictionSync", ["b"], { batch: "b" }],
  ["jurisdictionSetCourt", ["b", "p", "法院"], { batch: "b", partyId: "p", court: "法院" }],
  [
    "runPipeline",
    ["b", "f1", 5, "f2", "f9", '["f1"]', true],
    { batch: "b", start: "f1", limit: 5, onlyFolder: "f2", end: null, foldersJson: '["f1"]', resume: true },
  ],
  ["pausePipeline", ["/o"], { output: "/o" }],
  ["readChecks", ["p", "/o"], { partyId: "p", output: "/o" }],
  ["inspectDashboardChanges", ["/o", "7"], { output: "/o", since: "7" }],
  [
    "runOnboard",
    ["/c", "/t", "n", "bn", 3, 2, true, false],
    {
      casesDir: "/c",
      taizhang: "/t",
      name: "n",
      batchName: "bn",
      maxRounds: 3,
      sampleCases: 2,
      allowCodeFix: true,
      force: false,
    },
  ],
  ["backfillPlan", ["b", ["/a.pdf", "/b.pdf"], true], { batch: "b", files: ["/a.pdf", "/b.pdf"], noVlm: true }],
  ["backfillApply", ["b", "{}", true], { batch: "b", plan: "{}", noLinkage: null }],
  ["chatAdjust", ["d", "b", "m", "[]", "p"], { domain: "d", batch: "b", message: "m", history: "[]", partyId: "p" }],
  [
    "applyAdjust",
    ["d", "b", "[]", "m", "p", "batch"],
    { domain: "d", batch: "b", operations: "[]", message: "m", partyId: "p", scope: "batch" },
  ],
  [
    "materialSetUploadFlag",
    ["b", "p", ["x.pdf"], true],
    { batch: "b", partyId: "p", filenamesJson: '["x.pdf"]', off: true },
  ],
  ["importAdjustRules", ["d", "b", "/r.json", "merge"], { domain: "d", batch: "b", path: "/r.json", mode: "merge" }],
  ["saveAdjustHistory", ["d", "b", "p", "[]"], { domain: "d", batch: "b", partyId: "p", messagesJson: "[]" }],
  ["partiesSet", ["b", "p", { 原告: [] }], { batch: "b", partyId: "p", payload: '{"原告":[]}' }],
  ["openCaseFile", ["b", "p", "x.docx"], { batch: "b", partyId: "p", filename: "x.docx" }],
  ["runFilingUpload", ["b", "p", "c1"], { batch: "b", partyId: "p", caseitemId: null }],
  ["runFilingUploadBatch", ["b", "k1"], { batch: "b", casePackageId: null }],
  ["courtRpaCopyBatchConfig", ["a", "b"], { fromBatch: "a", toBatch: "b" }],
  ["courtRpaSetPassword", ["pw", "b"], { password: "pw", batch: "b" }],
  ["courtRpaTestLogin", ["b", 30], { batch: "b", wait: null }],
  ["courtRpaFile", ["p", "b", true, false], { partyId: "p", batch: "b", submit: true, headless: false }],
  [
    "courtRpaFileBatch",
    [["f1", "f2"], "b", false, true],
    { foldersJson: '["f1","f2"]', batch: "b", submit: false, headless: true },
  ],
  ["courtRpaDelete", ["p", "b", true], { partyId: "p", batch: "b", yes: true }],
  ["exportBatchPackage", ["b", "/x.zip", false], { batch: "b", outPath: "/x.zip", withEvidence: false }],
  ["exportFilesZip", ["b", "/x.zip", ["/a", "/b"]], { batch: "b", outPath: "/x.zip", paths: ["/a", "/b"] }],
  ["exportOutputFile", ["b", "s", "d"], { batch: "b", src: "s", dst: "d" }],
  [
    "fileopsChat",
    ["b", "m", "[]", "[1]", "[2]"],
    { batch: "b", message: "m", history: "[]", files: null, folders: "[2]" },
  ],
  [
    "fileopsPlan",
    ["b", "[]", "[1]", ["t1", "t2"]],
    { batch: "b", operations: "[]", files: "[1]", targets: '["t1","t2"]' },
  ],
  ["accountLogin", ["13800138000", "1234", "v3"], { phone: "13800138000", code: "1234", consentPolicyVersion: "v3" }],
  ["accountBrandSave", ["名", "题"], { name: "名", title: "题" }],
  ["accountStatus", [], {}],
  ["stopPipeline", [], {}],
];

// The departures from "a parameter left out leaves its key out".
const DEPARTURES: [string, string, unknown[], Record<string, unknown>][] = [
  [
    "updateBatch with only a name sends all nine keys, eight of them null",
    "updateBatch",
    ["b", { name: "新名" }],
    {
      batch: "b",
      name: "新名",
      casesDir: null,
      taizhangPath: null,
      output: null,
      folderPattern: null,
      columnMap: null,
      profile: null,
      jurisdictionBasis: null,
      jurisdictionCourt: null,
    },
  ],
  [
    "updateBatch keeps an empty text and sends it",
    "updateBatch",
    ["b", { profile: "" }],
    {
      batch: "b",
      name: null,
      casesDir: null,
      taizhangPath: null,
      output: null,
      folderPattern: null,
      columnMap: null,
      profile: "",
      jurisdictionBasis: null,
      jurisdictionCourt: null,
    },
  ],
  [
    "createBatch without the jurisdiction sends it as null and leaves the other optional keys out",
    "createBatch",
    ["n", "/c", "/t"],
    { name: "n", casesDir: "/c", taizhangPath: "/t", jurisdictionBasis: null, jurisdictionCourt: null },
  ],
  [
    "fileopsPlan with no targets sends targets null",
    "fileopsPlan",
    ["b", "[]", undefined, []],
    { batch: "b", operations: "[]", files: null, targets: null },
  ],
  [
    "fileopsPlan without targets sends targets null",
    "fileopsPlan",
    ["b", "[]"],
    { batch: "b", operations: "[]", files: null, targets: null },
  ],
  [
    "fileopsPlan with one target sends it as JSON text",
    "fileopsPlan",
    ["b", "[]", null, ["甲"]],
    { batch: "b", operations: "[]", files: null, targets: '["甲"]' },
  ],
  [
    "runPipeline sends end null even when given, and foldersJson and resume null when left out",
    "runPipeline",
    ["b", undefined, undefined, undefined, "f9"],
    { batch: "b", end: null, foldersJson: null, resume: null },
  ],
  ["runExtract without a batch leaves the key out", "runExtract", ["f"], { folder: "f" }],
  ["searchAllCases without a limit leaves the key out", "searchAllCases", ["q"], { query: "q" }],
  [
    "chatAdjust without a case sends partyId null",
    "chatAdjust",
    ["d", "b", "m"],
    { domain: "d", batch: "b", message: "m", history: null, partyId: null },
  ],
  [
    "applyAdjust without the optional keys sends them null",
    "applyAdjust",
    ["d", "b", "[]"],
    { domain: "d", batch: "b", operations: "[]", message: null, partyId: null, scope: null },
  ],
  [
    "importAdjustRules without a mode sends mode null",
    "importAdjustRules",
    ["d", "b", "/r"],
    { domain: "d", batch: "b", path: "/r", mode: null },
  ],
  ["backfillPlan without noVlm sends it null", "backfillPlan", ["b", []], { batch: "b", files: [], noVlm: null }],
  [
    "courtRpaFile with submit false sends false",
    "courtRpaFile",
    ["p", undefined, false],
    { partyId: "p", batch: null, submit: false, headless: null },
  ],
  [
    "courtRpaFile with an empty batch sends the empty text",
    "courtRpaFile",
    ["p", ""],
    { partyId: "p", batch: "", submit: null, headless: null },
  ],
  [
    "courtRpaFileBatch without options sends them null",
    "courtRpaFileBatch",
    [["f"]],
    { foldersJson: '["f"]', batch: null, submit: null, headless: null },
  ],
  ["courtRpaView without a batch sends batch null", "courtRpaView", ["p"], { partyId: "p", batch: null }],
  ["courtRpaSyncStatus without a batch sends batch null", "courtRpaSyncStatus", ["p"], { partyId: "p", batch: null }],
  ["courtRpaWithdraw without yes leaves yes out", "courtRpaWithdraw", ["p"], { partyId: "p", batch: null }],
  [
    "courtRpaMarkDeleted sends yes unchanged",
    "courtRpaMarkDeleted",
    ["p", null, false],
    { partyId: "p", batch: null, yes: false },
  ],
  [
    "courtRpaSetPassword without a batch sends batch null",
    "courtRpaSetPassword",
    ["pw"],
    { password: "pw", batch: null },
  ],
  ["courtRpaTestLogin without a batch leaves the batch out", "courtRpaTestLogin", [], { wait: null }],
  [
    "fileopsChat without options sends them null",
    "fileopsChat",
    ["b", "m"],
    { batch: "b", message: "m", history: null, files: null, folders: null },
  ],
  [
    "accountLogin without a consent version sends it null",
    "accountLogin",
    ["13800138000", "1234"],
    { phone: "13800138000", code: "1234", consentPolicyVersion: null },
  ],
  ["accountBrandSave with nothing sends both null", "accountBrandSave", [], { name: null, title: null }],
  ["accountBrandSave keeps an empty name", "accountBrandSave", ["", undefined], { name: "", title: null }],
];

describe("wrapper arguments", () => {
  it.each(FULL)("%s sends its keys unchanged", async (name, args, expected) => {
    const call = await sent(() => wrapper(name)(...args));
    expect(call.args).toStrictEqual(expected);
  });

  it.each(DEPARTURES)("%s", async (_title, name, args, expected) => {
    const call = await sent(() => wrapper(name)(...args));
    expect(call.args).toStrictEqual(expected);
  });
});

describe("wrapper results", () => {
  it("passes the reply through unchanged, an ok-false result included", async () => {
    fake.on("account_login", { ok: false, error: "验证码错误" });
    await expect(api.accountLogin("13800138000", "0000")).resolves.toEqual({ ok: false, error: "验证码错误" });
  });

  it("passes the failure text through as the rejection", async () => {
    fake.fail("run_ocr", "识别失败: 没有文件");
    await expect(api.runOcr("f", "p")).rejects.toBe("识别失败: 没有文件");
  });
});

describe("line subscribers", () => {
  it.each([
    ["listenAtomLog", "atom:log"],
    ["listenOnboardLog", "onboard:log"],
    ["listenBackfillLog", "backfill:log"],
  ] as const)("%s delivers the lines of %s only", async (name, event) => {
    const lines: string[] = [];
    await api[name]((line) => lines.push(line));
    fake.emit(event, "PROGRESS 1/3");
    fake.emit("other:log", "not mine");
    expect(lines).toEqual(["PROGRESS 1/3"]);
  });

  it("stops delivery to an unsubscribed callback only", async () => {
    const first: string[] = [];
    const second: string[] = [];
    const stopFirst = await api.listenAtomLog((l) => first.push(l));
    await api.listenAtomLog((l) => second.push(l));
    fake.emit("atom:log", "one");
    await stopFirst();
    fake.emit("atom:log", "two");
    expect(first).toEqual(["one"]);
    expect(second).toEqual(["one", "two"]);
  });
});
