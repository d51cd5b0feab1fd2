// Organising the sample batch in the real window: the organiser chat narrows,
// sorts and relabels the case list and gathers every case's complaint into
// one folder after a confirmation; the shared-files dialog copies two outside
// files into every case, and a second copy skips them all.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import {
  buttonNamed,
  clickButton,
  invokeOk,
  openSampleBatch,
  reloadPage,
  settle,
  textOf,
  textsOf,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-organise-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
let app;
let cases; // dashboard rows of the sample batch, after its run

before(async () => {
  app = await startSignedIn({ dataDir });
  // Every case gets its identifier and its complaint.
  cases = await runSampleSteps(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const chat = '[data-testid="organise-chat"]';
const replies = () => textsOf(app, `${chat} .organise-assistant[data-testid="organise-msg"]`);

// Sends one request and waits for its reply (the number of replies grows).
async function ask(request) {
  const before = (await replies()).length;
  const input = await app.find(`${chat} textarea`);
  await app.type(input, request);
  await clickButton(app, "发送", { within: chat });
  await app.waitFor(async () => (await replies()).length > before, { what: `the reply to ${request}` });
  return (await replies()).at(-1);
}

const chips = () => textsOf(app, ".case-list-chip");

test("the organiser narrows, sorts, relabels and resets the case list", async () => {
  await openSampleBatch(app);
  await clickButton(app, "💬 对话整理");
  await app.waitForElement(chat);
  assert.match(await textOf(app, `${chat} .organise-hint`), /用自然语言整理批次案件，例如：/);

  await ask("只看姓王的");
  await waitText(app, ".case-list-title", (t) => t === "案件（1/4）", "the list narrowed");
  assert.deepEqual(await chips(), ["🔍 王×"]);
  await ask("按序号降序");
  await app.waitFor(async () => (await chips()).includes("排序:序号↓×"), { what: "the sort chip" });

  const reply = await ask("把张三的显示名改为 重点-张三");
  assert.match(reply, /把「张三」的显示名改为「重点-张三」（不改文件）已生效/);
  await ask("重置列表");
  await app.waitFor(async () => (await chips()).length === 0, { what: "both chips gone" });
  const label = '.case-row[data-folder="张三_HT2023001"] .case-row-label';
  await waitText(app, label, (t) => t === "重点-张三", "the new label");
  assert.equal(
    await app.execute(`return document.querySelector(arguments[0]).title;`, [label]),
    "原名：张三_HT2023001",
  );

  // The organiser saved the alias: the batch opened again still shows it.
  await reloadPage(app);
  await openSampleBatch(app);
  await waitText(app, label, (t) => t === "重点-张三", "the saved label");
});

test("the organiser gathers every complaint into one folder after a confirmation", async () => {
  // 张三's display name, as the organiser saves it, labels his row of the
  // plan; his copy is named from the case data, as every other one is.
  const alias = await invokeOk(app, "caselist_save_alias", {
    batch: BATCH,
    folder: "张三_HT2023001",
    label: "重点-张三",
  });
  assert.equal(alias.ok, true, JSON.stringify(alias));
  await reloadPage(app);
  await openSampleBatch(app);
  await clickButton(app, "💬 对话整理");
  await app.waitForElement(chat);
  const request = "把全部案件的诉状复制到「诉状」文件夹，命名为 姓名";
  const reply = await ask(request);
  assert.match(reply, /把各案件的「诉状」复制到「诉状\/」，命名为「姓名」/);
  assert.match(reply, /逐文件清单：可执行 4 项/);
  const lines = await textsOf(app, `${chat} .fileops-action`);
  assert.equal(lines.length, 4);
  for (const line of lines) assert.match(line, /^⧉ .+：民事起诉状-P[0-9A-F]+\.docx → .+\.docx$/);
  assert.ok(
    lines.includes(`⧉ 重点-张三：民事起诉状-${cases.find((c) => c.name === "张三").party_id}.docx → 张三.docx`),
    lines.join("\n"),
  );

  await clickButton(app, "确认执行（4 项）", { within: chat });
  const report = await app.waitFor(async () => (await replies()).find((r) => r.startsWith("执行完成")), {
    what: "the report",
  });
  assert.equal(report, `执行完成：成功 4 项，跳过 0 项\n文件实际落盘目录：${path.join(output, "诉状")}`);
  const gathered = readdirSync(path.join(output, "诉状")).sort();
  assert.deepEqual(gathered, ["张三.docx", "李四.docx", "王五.docx", "赵六.docx"].sort());
  for (const c of cases) {
    const source = readFileSync(path.join(output, "民事起诉状", `民事起诉状-${c.party_id}.docx`));
    assert.ok(source.equals(readFileSync(path.join(output, "诉状", `${c.name}.docx`))), `the copy of ${c.name}`);
  }

  // Asked again, every destination exists: conflicts only, nothing to confirm.
  const again = await ask(request);
  assert.match(again, /逐文件清单：可执行 0 项 · 冲突跳过 4 项/);
  assert.equal(await buttonNamed(app, /^确认执行/, chat), null);
  await clickButton(app, "×", { within: chat });
});

// A name the organiser would make with a control character in it is an
// error of the plan, with the reason beside each line; nothing is offered
// for confirmation and nothing of that name appears.
test("the organiser refuses a name with a control character in its plan", async () => {
  await openSampleBatch(app);
  await clickButton(app, "💬 对话整理");
  await app.waitForElement(chat);
  const before = (await replies()).length;
  // Set through the page's own input event: a control character cannot be typed.
  const input = await app.find(`${chat} textarea`);
  await app.execute(
    `const field = arguments[0];
     Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, arguments[1]);
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [{ [ELEMENT]: input }, "把全部案件的诉状复制到「诉\u0001状」文件夹，命名为 姓名"],
  );
  await clickButton(app, "发送", { within: chat });
  await app.waitFor(async () => (await replies()).length > before, { what: "the reply" });
  const reply = (await replies()).at(-1);
  assert.match(reply, /逐文件清单：可执行 0 项 · 非法 4 项/);
  const lines = await app.execute(
    `const own = [...document.querySelectorAll(arguments[0])].at(-1);
     return [...own.querySelectorAll('.fileops-action')].map((line) => line.textContent);`,
    [`${chat} .organise-assistant[data-testid="organise-msg"]`],
  );
  assert.equal(lines.length, 4, JSON.stringify(lines));
  for (const line of lines) assert.match(line, /目标文件夹名不能包含控制字符（换行、制表符等）/);
  assert.equal(await buttonNamed(app, /^确认执行/, chat), null);
  assert.deepEqual(
    readdirSync(output).filter((name) => /\p{Cc}/u.test(name)),
    [],
    "no folder with a control character in its name",
  );
  await app.screenshot(artifactPath("organise-control-character.png"));
  await clickButton(app, "×", { within: chat });
});

const shared = '[data-testid="shared-files"]';
const hashOf = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

// The native dialog is answered through the suite's desktop portal
// (lib/portal.mjs: app.portal), which the app reaches with GTK_USE_PORTAL.
test("shared files are copied into every case once", async (t) => {
  if (!app.portal) {
    t.skip("the test desktop portal (app.portal) is not part of this suite yet");
    return;
  }
  const files = ["营业执照.pdf", "公告.txt"].map((name, i) => {
    const file = path.join(scratch, name);
    writeFileSync(file, `共享文件 ${i}`);
    return file;
  });
  await openSampleBatch(app);
  const call = await app.portal.choose(async () => {
    await clickButton(app, "添加共享文件…", { within: '[data-testid="batch-view"]' });
    await app.waitForElement(shared);
    const choose = await app.waitFor(() => buttonNamed(app, "选择文件…", shared), { what: "the file button" });
    await app.click(choose);
  }, files);
  assert.equal(call.title, "选择要复制到案件材料的共享文件（如营业执照、许可证、公告）");
  assert.equal(call.options.multiple, true);
  assert.ok(!call.options.directory, "not a folder");
  assert.deepEqual(call.options.filters ?? [], []);

  await waitText(app, shared, (t) => t.includes("营业执照.pdf") && t.includes("公告.txt"), "both chips");
  const all = await app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.textContent === '全部案件（4）').querySelector('input');`,
    [shared],
  );
  await app.click(all[ELEMENT]);
  await clickButton(app, "预览复制计划（4 案件 × 2 文件）", { within: shared });
  await waitText(app, `${shared} .organise-plan-summary`, (t) => t === "将复制 8 项", "the plan");
  await settle(app);
  await app.screenshot(artifactPath("organise-shared-files-plan.png"));
  await clickButton(app, "确认复制（8 项）", { within: shared });
  await waitText(
    app,
    '[data-testid="shared-files-status"]',
    (t) => t === "✓ 执行完成：成功 8 项，跳过 0 项",
    "the status",
  );
  const hashes = {};
  for (const c of cases) {
    for (const file of files) {
      const copy = path.join(output, "files", c.party_id, path.basename(file));
      assert.ok(existsSync(copy), `${copy} is there`);
      hashes[copy] = hashOf(copy);
    }
  }

  // The same files again: every action already exists, nothing to confirm.
  await app.portal.choose(async () => app.click(await app.waitFor(() => buttonNamed(app, "选择文件…", shared))), files);
  await clickButton(app, "预览复制计划（4 案件 × 2 文件）", { within: shared });
  await waitText(app, `${shared} .organise-plan-summary`, (t) => t.startsWith("将复制 0 项"), "the second plan");
  const rows = await textsOf(app, `${shared} [data-testid="shared-files-action"]`);
  assert.equal(rows.length, 8);
  for (const row of rows) assert.match(row, /已存在·跳过$/);
  const confirm = await buttonNamed(app, "确认复制（0 项）", shared);
  assert.equal(await app.cmd("GET", `/element/${confirm}/enabled`), false);
  for (const [copy, hash] of Object.entries(hashes)) assert.equal(hashOf(copy), hash, `${copy} unchanged`);
});
