// Calls the back end cannot read are still answered under their own id, and
// the app stays up for the next call; a page whose web process died starts
// again, and no thread of the app runs at real-time priority before or after.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { processesOf, startApp } from "./lib/app.mjs";
import { realTimeThreadsOf } from "./lib/processes.mjs";
import { startSignedIn } from "./lib/start.mjs";

const webProcesses = (dataDir) =>
  processesOf(dataDir).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false;
    }
  });

const realTimeThreads = (dataDir) => realTimeThreadsOf(processesOf(dataDir));

test("a call holding a lone surrogate gets its own id back with an error", async () => {
  const app = await startApp();
  try {
    const cases = [
      // The escape is written out: JSON.stringify would escape it the same way.
      [
        "lone-first",
        String.raw`{"id":"lone-first","cmd":"read_storyline","args":{"partyId":"\ud800","output":"/tmp"}}`,
      ],
      ["lone-last", String.raw`{"cmd":"read_storyline","args":{"partyId":"x\udc00","output":"/tmp"},"id":"lone-last"}`],
      ["too-deep", `{"id":"too-deep","cmd":"read_index","args":{"partyId":${"[".repeat(5000)}${"]".repeat(5000)}}}`],
    ];
    for (const [id, detail] of cases) {
      const reply = await app.invokeRaw(id, detail);
      assert.equal(reply.id, id);
      assert.equal(reply.ok, false, JSON.stringify(reply));
      assert.match(reply.error, /^无效的调用: /, reply.error);
    }

    // The page's own wrapper form of the same call settles too.
    const viaBridge = await app.invoke("read_storyline", { partyId: "\ud800", output: "/tmp" });
    assert.equal(viaBridge.ok, false);
    assert.match(viaBridge.error, /^无效的调用: /);

    const root = await app.invoke("get_project_root");
    assert.equal(root.ok, true, "the app still answers");
  } finally {
    await app.close();
  }
});

test("a page whose web process is killed starts again and reaches the back end", async () => {
  // WebDriver's session ends with the page it drove, so the new page is seen
  // through what it asks of the back end: the start-up gate's account check.
  const calls = path.join(mkdtempSync(path.join(os.tmpdir(), "wrenby-calls-")), "calls.jsonl");
  const accountChecks = () =>
    existsSync(calls)
      ? readFileSync(calls, "utf8")
          .split("\n")
          .filter((l) => l.includes("account")).length
      : 0;
  const app = await startSignedIn({ env: { STANDIN_CALL_LOG: calls } });
  try {
    const [first] = webProcesses(app.dataDir);
    assert.ok(first, "the page has a web process");
    // WebKit raises the threads that receive from its processes to real time
    // where it may; the app keeps them time-shared.
    const timeShared = () =>
      app
        .waitFor(() => realTimeThreads(app.dataDir).length === 0, { what: "every thread of the app time-shared" })
        .catch((e) => assert.fail(`${e.message}; real-time: ${realTimeThreads(app.dataDir).join(", ")}`));
    await timeShared();
    const before = accountChecks();
    assert.ok(before > 0, "the first page checked the account");
    process.kill(first, "SIGKILL");
    await app.waitFor(() => webProcesses(app.dataDir).some((pid) => pid !== first), { what: "a new web process" });
    await app.waitFor(() => accountChecks() > before, { what: "the new page checking the account" });
    await timeShared();
  } finally {
    await app.close();
    rmSync(path.dirname(calls), { recursive: true, force: true });
  }
});
