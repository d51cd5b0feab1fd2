// Managing batches and settings in the real window: a batch made from the
// batch bar through the file dialogs, edited and deleted; a pending
// question of an onboarded batch answered; a case of another batch found
// with Ctrl+K; the brand in the top bar and the window title; a model
// endpoint added, tested, renamed and tested again against a local server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { artifactPath } from "./lib/artifacts.mjs";
import { pressKey } from "./lib/keys.mjs";
import { invokeOk, overviewCardButton, settle, textOf, textsOf, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";
import { windowsNamed } from "./lib/x11.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const SAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "resources", "sample");
const SAMPLE_BATCH = "示例批次";
const ONBOARDED = "接入批次";

const gone = (app, css, what) => app.waitFor(async () => (await app.findAll(css)).length === 0, { what });

// The button (or other element) under `scope` whose text is exactly `label`.
async function byText(app, label, { scope = "body", css = "button" } = {}) {
  const found = await app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll(arguments[0] + ' ' + arguments[1])].find((e) => e.textContent === arguments[2]) || null;`,
        [scope, css, label],
      ),
    { what: `"${label}" in ${scope}` },
  );
  return found[ELEMENT];
}

const clickText = async (app, label, opts) => app.click(await byText(app, label, opts));

// Replaces a field's text as a user would, and checks the field took it.
async function fill(app, css, value) {
  const el = await app.find(css);
  await app.type(el, value);
  const now = await app.execute("return arguments[0].value;", [{ [ELEMENT]: el }]);
  assert.equal(now, value, `the field ${css} holds what was typed`);
}

// Chooses an option of a select by its text, as a click on the option would.
async function selectOption(app, selectCss, label) {
  const option = await app.waitFor(
    () =>
      app.execute(
        "const s = document.querySelector(arguments[0]); return s && [...s.options].find((o) => o.text === arguments[1]) || null;",
        [selectCss, label],
      ),
    { what: `option ${label} of ${selectCss}` },
  );
  await app.click(option[ELEMENT]);
}

const tabTitles = (app) => textsOf(app, ".tab-item .tab-item-title");
const crumb = (app) => textOf(app, '[data-testid="topbar-crumb"]');

// A stand-in for an OpenAI-compatible endpoint on the loopback: it answers
// every chat completion and remembers the Authorization header of each.
async function modelEndpoint() {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      seen.push({ path: req.url, auth: req.headers.authorization ?? null, body });
      res.writeHead(200, { "content-type": "application/json" });
      res.end(
        JSON.stringify({
          id: "chatcmpl-1",
          object: "chat.completion",
          model: "test-model",
          choices: [{ index: 0, message: { role: "assistant", content: "pong" }, finish_reason: "stop" }],
        }),
      );
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) };
}

test("batches, pending items, search and settings in the real window", async () => {
  const work = mkdtempSync(path.join(os.tmpdir(), "wrenby-manage-"));
  const ledger = path.join(work, "台账.xlsx");
  const cases = path.join(work, "案件");
  cpSync(path.join(SAMPLE, "台账.xlsx"), ledger);
  cpSync(path.join(SAMPLE, "cases"), cases, { recursive: true });
  const endpoint = await modelEndpoint();
  const app = await startSignedIn();
  try {
    // Set up by hand what the wizard and a run would make: an onboarded batch
    // with open questions, and one processed case of the sample batch.
    const onboarded = await invokeOk(app, "run_onboard", {
      casesDir: cases,
      taizhang: ledger,
      name: "接入档案",
      batchName: ONBOARDED,
    });
    assert.ok(onboarded.pending_confirms.length >= 1, JSON.stringify(onboarded));
    const extracted = await invokeOk(app, "run_extract", { folder: "张三_HT2023001", batch: SAMPLE_BATCH });

    // ---- a new batch from the batch bar, through the file dialogs
    await app.click(await app.find('.batch-bar [title="人工新建批次"]'));
    await app.waitForElement('[data-testid="batch-form"]');
    await fill(app, '[data-testid="batch-form"] input[aria-label="批次名称"]', "二批次");
    const ledgerCall = await app.portal.choose(() => clickText(app, "选台账 xlsx"), ledger);
    assert.deepEqual(ledgerCall.options.filters, [["Excel", [[0, "*.xlsx"]]]]);
    await byText(app, "台账 ✓");
    const casesCall = await app.portal.choose(() => clickText(app, "选案件目录"), cases);
    assert.equal(casesCall.options.directory, true);
    await byText(app, "案件目录 ✓");
    assert.deepEqual(await textsOf(app, ".batch-form-path"), [ledger, cases]);
    await clickText(app, "探测列映射");
    const detected = await waitText(
      app,
      ".batch-form-detected",
      (t) => /^命中 \d+ 个字段$/.test(t),
      "the detected fields",
    );
    const fieldCount = Number(detected.match(/\d+/)[0]);
    assert.ok(fieldCount > 0, detected);
    const mapText = await app.execute('return document.querySelector(".batch-form-map").value;');
    assert.equal(Object.keys(JSON.parse(mapText)).length, fieldCount);
    await settle(app);
    await app.screenshot(artifactPath("manage-batch-form.png"));

    await clickText(app, "创建并切换");
    await gone(app, '[data-testid="batch-form"]', "the form to close");
    await app.waitFor(async () => (await crumb(app)) === "二批次", { what: "the new batch selected" });
    await waitText(app, ".case-list-title", (t) => t === "案件（4）", "the four cases of the new batch");
    const stored = (await invokeOk(app, "list_batches")).batches.find((b) => b.name === "二批次");
    assert.equal(stored.taizhang_path, ledger);
    assert.equal(stored.cases_dir, cases);
    assert.equal(Object.keys(stored.column_map).length, fieldCount);

    // ---- edit it: a new name and another jurisdiction basis
    await clickText(app, "管理", { scope: ".batch-bar" });
    await app.waitForElement('[data-testid="batch-manager"]');
    await clickText(app, "编辑", { scope: '[data-batch="二批次"]' });
    await app.waitForElement('[data-testid="batch-form"]');
    await fill(app, '[data-testid="batch-form"] input[aria-label="批次名称"]', "二批次改");
    await byText(app, "改名后该批次的调整规则与审计文件一并迁移；输出目录路径不变", { css: "div" });
    await selectOption(app, "#batch-form-basis", "合同约定");
    await clickText(app, "保存修改");
    const notice = await app.waitFor(() => app.alertText(), { what: "the jurisdiction notice" });
    assert.equal(notice, "管辖约定已变更：已分析案件请在管辖页「按约定刷新法院」后生效");
    await app.acceptAlert();
    await gone(app, '[data-testid="batch-form"]', "the edit form to close");
    await app.waitFor(async () => (await crumb(app)) === "二批次改", { what: "the renamed batch selected" });
    assert.deepEqual((await textsOf(app, ".batch-mgmt-title")).sort(), ["二批次改", SAMPLE_BATCH, ONBOARDED].sort());
    assert.equal(await textOf(app, ".batch-mgmt-row.current .batch-mgmt-title"), "二批次改");
    assert.deepEqual(await tabTitles(app), ["总览", "二批次改"], "the tab under the old name is gone");
    await app.click(await app.find('[data-testid="batch-manager"] .onboard-close'));
    await gone(app, '[data-testid="batch-manager"]', "the manager to close");
    const renamed = (await invokeOk(app, "list_batches")).batches.find((b) => b.name === "二批次改");
    assert.equal(renamed.jurisdiction_basis, "合同约定");
    assert.equal(renamed.output_dir, stored.output_dir, "a rename keeps the output folder");

    // ---- answer a pending question of the onboarded batch
    await app.click(await app.find(".sidebar-nav-item"));
    await app.click(await overviewCardButton(app, ONBOARDED, "打开"));
    await app.waitFor(async () => (await crumb(app)) === ONBOARDED, { what: "the onboarded batch selected" });
    const open = onboarded.pending_confirms.length;
    await clickText(app, `待确认 (${open})`);
    await app.waitForElement('[data-testid="pending-items"]');
    const first = onboarded.pending_confirms[0];
    const label = first["选项"][0].label;
    const card = `[data-item="${first.id}"]`;
    assert.equal(await textOf(app, `${card} .confirm-item-q`), first["问题"]);
    await settle(app);
    await app.screenshot(artifactPath("manage-pending-items.png"));
    // The card shows its answer only until the dialog has read the items
    // again, which no longer hold it: an observer keeps what it showed.
    await app.execute(
      `const [css, chosen] = arguments;
       window.__answerShown = false;
       new MutationObserver(() => {
         const card = document.querySelector(css);
         window.__answerShown ||= !!card &&
           card.querySelector('.confirm-item-opt.chosen')?.textContent === chosen &&
           card.querySelector('.confirm-item-done')?.textContent === '已确认并写入批次配置；重跑流水线后生效';
       }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`,
      [card, `${label} ✓`],
    );
    await clickText(app, label, { scope: card });
    await gone(app, card, "the answered item to leave the reloaded list");
    assert.equal(await app.execute("return window.__answerShown;"), true, "the card showed its answer");
    const left = (await invokeOk(app, "batch_pending_items", { batch: ONBOARDED })).items;
    assert.equal(left.length, open - 1);
    assert.ok(!left.some((i) => i.id === first.id));
    await app.waitFor(
      async () => {
        const buttons = await textsOf(app, ".batch-pending-btn");
        return open - 1 === 0 ? buttons.length === 0 : buttons[0] === `待确认 (${open - 1})`;
      },
      { what: "the pending count to follow" },
    );
    await app.click(await app.find('[data-testid="pending-items"] .onboard-close'));

    // ---- Ctrl+K finds a case of another batch and opens its tab
    await pressKey(app, "k", { ctrl: true });
    assert.equal(
      await app.execute("return document.activeElement && document.activeElement.id;"),
      "global-search-input",
    );
    await app.type(await app.find("#global-search-input"), "张三");
    const hit = await app.waitFor(
      async () => {
        const rows = await app.execute(
          `return [...document.querySelectorAll('.global-search-hit')].map((h) => [...h.children].map((c) => c.textContent));`,
        );
        return rows.length > 0 ? rows : null;
      },
      { what: "the hits" },
    );
    assert.deepEqual(hit[0], ["张三", SAMPLE_BATCH, extracted.party_id], "a name hit shows its case identifier");
    await settle(app);
    await app.screenshot(artifactPath("manage-search.png"));
    await pressKey(app, "Enter");
    // The hit names the data folder; the tab opens under the case folder, where its steps run.
    await app.waitFor(async () => (await crumb(app)) === `${SAMPLE_BATCH}›张三_HT2023001`, {
      what: "the case tab of the hit",
    });
    assert.equal(await textOf(app, ".tab-item.active .tab-item-kind"), "◈");
    assert.equal(await app.execute('return document.querySelector("#global-search-input").value;'), "");

    // ---- delete the renamed batch: its tab closes
    assert.ok((await tabTitles(app)).includes("二批次改"));
    await clickText(app, "管理", { scope: ".batch-bar" });
    await clickText(app, "删除", { scope: '[data-batch="二批次改"]' });
    await byText(app, "确认删除批次「二批次改」？", { css: "div" });
    await clickText(app, "确认删除");
    await waitText(app, ".batch-mgmt-msg", (t) => t === "批次「二批次改」已删除配置", "the delete summary");
    assert.ok(!(await tabTitles(app)).includes("二批次改"), `tabs: ${await tabTitles(app)}`);
    assert.equal(await crumb(app), `${SAMPLE_BATCH}›张三_HT2023001`, "another batch stays selected");
    assert.ok(!(await invokeOk(app, "list_batches")).batches.some((b) => b.name === "二批次改"));
    await app.click(await app.find('[data-testid="batch-manager"] .onboard-close'));

    // ---- the brand: a product name in the top bar, a title for the window
    await app.click(await app.find('[data-testid="account-button"]'));
    await app.waitForElement('[data-testid="account-dialog"]');
    assert.equal(await textOf(app, '[data-testid="account-phone"]'), "138****0000");
    await app.waitForElement('[data-testid="brand-settings"][aria-busy="false"]');
    await fill(app, "#brand-name", "合帙法务");
    await fill(app, "#brand-title", "合帙 · 批量诉讼");
    await clickText(app, "保存品牌设置");
    await waitText(app, ".brand-notice", (t) => t === "已保存，顶栏与窗口标题即时生效", "the saved notice");
    await settle(app);
    await app.screenshot(artifactPath("manage-account.png"));
    await waitText(app, ".topbar-brand", (t) => t.startsWith("合帙法务"), "the brand name in the top bar");
    await app.waitFor(() => windowsNamed("合帙 · 批量诉讼").length === 1, { what: "the window title" });
    assert.deepEqual(windowsNamed("Wrenby"), [], "the window left its own title");
    await clickText(app, "关闭", { scope: '[data-testid="account-dialog"] .onboard-actions' });

    // ---- a model endpoint: add, save, test; rename with its key again, save, test
    await clickText(app, "⚙ 设置");
    await app.waitForElement('[data-testid="model-settings"]');
    await byText(app, "暂无模型，点「添加模型」", { css: "div" });
    await clickText(app, "添加模型");
    await fill(app, "#ms-field-名称", "本地测试");
    await fill(app, "#ms-field-URL", endpoint.url);
    await fill(app, "#ms-field-模型名", "test-model");
    await fill(app, "#ms-key", "sk-e2e-first");
    await clickText(app, "确定");
    await selectOption(app, "#ms-route-text", "本地测试");
    await clickText(app, "保存");
    await waitText(app, '[data-model="本地测试"] .ms-key', (t) => t.startsWith("key: ••••••"), "the saved key mark");
    await clickText(app, "测试连接", { scope: '[data-model="本地测试"]' });
    const firstTest = await waitText(
      app,
      '[data-model="本地测试"] .ms-test',
      (t) => /^✓ 连通 [\d.]+s$/.test(t),
      "the first test",
    );
    assert.ok(Number(firstTest.match(/[\d.]+/)[0]) >= 0);
    assert.deepEqual(
      endpoint.seen.map((s) => [s.path, s.auth]),
      [["/v1/chat/completions", "Bearer sk-e2e-first"]],
    );
    await settle(app);
    await app.screenshot(artifactPath("manage-model-settings.png"));

    await clickText(app, "编辑", { scope: '[data-model="本地测试"]' });
    await fill(app, "#ms-field-名称", "本地测试2");
    await clickText(app, "确定");
    await waitText(
      app,
      '[data-testid="model-editor"] .onboard-err',
      (t) => t.includes("请在「Key」中重新填写"),
      "the key asked for again",
    );
    await fill(app, "#ms-key", "sk-e2e-second");
    await clickText(app, "确定");
    await selectOption(app, "#ms-route-text", "本地测试2");
    await clickText(app, "保存");
    await waitText(
      app,
      '[data-model="本地测试2"] .ms-key',
      (t) => t.startsWith("key: ••••••"),
      "the renamed entry saved",
    );
    assert.deepEqual(await textsOf(app, ".ms-name"), ["本地测试2"]);
    await clickText(app, "测试连接", { scope: '[data-model="本地测试2"]' });
    await waitText(app, '[data-model="本地测试2"] .ms-test', (t) => /^✓ 连通 [\d.]+s$/.test(t), "the second test");
    assert.deepEqual(
      endpoint.seen.map((s) => s.auth),
      ["Bearer sk-e2e-first", "Bearer sk-e2e-second"],
    );

    // The keys went one way: neither the list nor the page holds them.
    const listed = await invokeOk(app, "list_models");
    assert.ok(!JSON.stringify(listed).includes("sk-e2e"), JSON.stringify(listed));
    assert.deepEqual(listed.routing, { default: "", vision: "", text: "本地测试2" });
    const page = await app.execute(
      'return document.documentElement.outerHTML + [...document.querySelectorAll("input")].map((i) => i.value).join("|");',
    );
    assert.ok(!page.includes("sk-e2e"), "no key left in the page");
  } catch (e) {
    // What the window showed when the test went wrong.
    await app.screenshot(artifactPath("manage-failure.png")).catch(() => {});
    throw e;
  } finally {
    await app.close();
    await endpoint.close();
    rmSync(work, { recursive: true, force: true });
  }
});
