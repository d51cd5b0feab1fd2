// The app's end takes along everything it started: SIGTERM or SIGKILL while a robot
// waits at its preview (serving the courts' site), a backfill matches, an
// organiser move is under way and an upload waits for the cloud service;
// and a close of the window while runs go on that do not hold it open. Once
// the app is gone no process of the children's groups runs and the site's
// port listens no more.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { processesOf } from "./lib/app.mjs";
import { startFilingServer } from "./lib/filing_server.mjs";
import { invokeOk } from "./lib/page.mjs";
import { listeningInodes, listenersOf, liveInGroups, processState } from "./lib/processes.mjs";
import { runSampleSteps, sampleOutput, seedSiteAccount, startSignedIn } from "./lib/start.mjs";
import { requestClose, windowsNamed } from "./lib/x11.mjs";

const BATCH = "示例批次";
const USER = "13900000031";
const PASSWORD = "Qt-退出-5521";
const TOKEN = "quit-token-7731";
const PACKAGE = "PKG-QUIT";
// Long enough that nothing ends by itself while a test looks.
const HELD = {
  STANDIN_BACKFILL_DELAY_MS: "600000",
  STANDIN_FILEOPS_DELAY_MS: "600000",
  STANDIN_FILING_TIMEOUT_MS: "600000",
};
const MODULES = ["atoms.court_rpa", "atoms.backfill", "atoms.fileops", "atoms.filing"];

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-quit-"));
const packages = {}; // the service's package, one item per case once the cases are known
let server;

before(async () => {
  server = await startFilingServer(packages);
});

after(async () => {
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// Starts a call through the page's bridge and leaves its answer to nobody.
function startCall(app, cmd, args) {
  const detail = JSON.stringify({ id: `quit-${cmd}-${Math.random()}`, cmd, args });
  return app.execute(`document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: arguments[0] }));`, [detail]);
}

// The app's own process among those of its data directory.
function appPid(dataDir) {
  const binary = realpathSync(process.env.WRENBY_BIN);
  return processesOf(dataDir).find((pid) => {
    try {
      return realpathSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
}

// A sample batch processed up to its checks, a robot that can log in to the
// site, and a cloud channel whose uploads the service holds.
async function preparedApp(dataDir) {
  const app = await startSignedIn({ env: HELD, dataDir });
  const cases = await runSampleSteps(app);
  const output = sampleOutput(app);
  packages[PACKAGE] = cases.map((c, i) => {
    const index = JSON.parse(readFileSync(path.join(output, "files", c.party_id, "index.json"), "utf8"));
    return { id: `CI-${i + 1}`, customer_no: index["案件识别码"] || c.party_id, contract_no: "", case_code: "" };
  });
  await seedSiteAccount(app, USER, PASSWORD);
  assert.equal(
    (await invokeOk(app, "court_rpa_save_config", { payload: JSON.stringify({ username: USER, headless: true }) })).ok,
    true,
  );
  assert.equal((await invokeOk(app, "court_rpa_set_password", { password: PASSWORD, batch: null })).ok, true);
  const saved = await invokeOk(app, "save_filing_config", {
    payload: JSON.stringify({ base_url: server.url, match_by: "客户号", token: TOKEN }),
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.equal(
    (
      await invokeOk(app, "save_filing_batch_config", {
        batch: BATCH,
        payload: JSON.stringify({ case_package_id: PACKAGE }),
      })
    ).ok,
    true,
  );
  return { app, cases };
}

// The children of the four kinds once each has started, with their process
// groups and the ports they listen on.
async function childrenUnderWay(app, modules) {
  const pids = await app.waitFor(
    () => {
      const found = modules.map((m) => processesOf(app.dataDir, m));
      return found.every((p) => p.length > 0) ? found.flat() : null;
    },
    { what: `children of ${modules.join(", ")}`, timeout: 60000 },
  );
  return { pids, groups: new Set(pids.map((pid) => processState(pid)?.group).filter((g) => g > 0)) };
}

// Waits until the app's process has ended (gone, or a zombie its driver has not reaped yet).
async function appEnded(app, pid) {
  await app.waitFor(
    () => {
      const s = processState(pid);
      return s === null || s.state === "Z";
    },
    { what: "the app to end", timeout: 60000 },
  );
}

function assertNothingLeft(groups, ports) {
  assert.deepEqual(liveInGroups(groups), [], "no process of a child group runs");
  const listening = listeningInodes();
  assert.deepEqual(
    [...ports].filter((inode) => listening.has(inode)),
    [],
    "the site port listens no more",
  );
}

// After a failed check: what was left behind goes, so the next test starts clean.
function endLeftovers(groups) {
  for (const pid of liveInGroups(groups)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
}

// The four runs of the sample batch's cases that a test ends with the app:
// the robot waits at its preview, the backfill and the move wait before
// their first file, the upload waits for the service's answer.
async function startFourRuns(app, cases, tag) {
  const output = path.join(app.dataDir, "output", BATCH);
  const [robotCase, , moved, uploaded] = cases;
  const scan = path.join(scratch, `${tag}-盖章扫描件.pdf`);
  writeFileSync(scan, "%PDF-1.4\n");
  const src = path.join(output, "files", moved.party_id, "移动材料.bin");
  writeFileSync(src, "x".repeat(4096));
  const dst = path.join(output, "files", robotCase.party_id, "移动材料.bin");
  await startCall(app, "court_rpa_file", { partyId: robotCase.party_id, batch: BATCH, submit: false, headless: true });
  await startCall(app, "backfill_plan", { batch: BATCH, files: [scan], noVlm: true });
  const move = { op: "移动", src, dst, move: true, status: "ok", case: moved.folder };
  await startCall(app, "fileops_apply", { batch: BATCH, actions: JSON.stringify([move]) });
  await startCall(app, "run_filing_upload", { batch: BATCH, partyId: uploaded.party_id, caseitemId: null });

  const under = await childrenUnderWay(app, MODULES);
  // The robot waits at its preview with the site on a port of its own.
  const [robot] = processesOf(app.dataDir, "atoms.court_rpa");
  const ports = await app.waitFor(
    () => {
      const held = [...listenersOf([robot])].map((s) => s.split(":")[1]);
      return held.length ? new Set(held) : null;
    },
    { what: "the robot's site port", timeout: 60000 },
  );
  const record = path.join(output, "files", robotCase.party_id, "court_filing.json");
  await app.waitFor(() => readFileSync(record, "utf8").includes("preview_wait"), {
    what: "the robot at its preview",
    timeout: 60000,
  });
  assert.equal(under.groups.size, under.pids.length, "each child leads a group of its own");
  return { ...under, ports, src };
}

// A SIGTERM ends the runs on the way out, before the app exits; a SIGKILL
// leaves the app no way out, and each child ends by the parent-death signal
// its launcher set, once the app has gone.
const KILLS = [
  { signal: "SIGTERM", when: "before the app exits", afterwards: false },
  { signal: "SIGKILL", when: "with the app", afterwards: true },
];

for (const { signal, when, afterwards } of KILLS) {
  test(`${signal} during a robot run, a backfill, a move and an upload ends them all ${when}`, async () => {
    const { app, cases } = await preparedApp(path.join(scratch, signal));
    const release = server.holdUploads();
    let groups = new Set();
    try {
      const runs = await startFourRuns(app, cases, signal);
      groups = runs.groups;
      const pid = appPid(app.dataDir);
      assert.ok(pid, "the app process");
      process.kill(pid, signal);
      await appEnded(app, pid);
      if (afterwards) {
        const listening = () => [...runs.ports].some((inode) => listeningInodes().has(inode));
        await app.waitFor(() => liveInGroups(groups).length === 0 && !listening(), {
          what: "the children to end after their app",
          timeout: 30000,
        });
      }
      assertNothingLeft(groups, runs.ports);
      assert.equal(
        readFileSync(runs.src, "utf8").length,
        4096,
        "the move ended before it began: its source stays whole",
      );
    } finally {
      endLeftovers(groups);
      release();
      await app.close();
    }
  });
}

test("closing the window while runs go on that do not hold it ends them with the app", async () => {
  const { app, cases } = await preparedApp(path.join(scratch, "close"));
  const release = server.holdUploads();
  let groups = new Set();
  try {
    const runs = await startFourRuns(app, cases, "close");
    groups = runs.groups;
    const pid = appPid(app.dataDir);
    const [win] = await app.waitFor(() => (windowsNamed("Wrenby").length ? windowsNamed("Wrenby") : null), {
      what: "the window",
    });
    requestClose(win);
    await appEnded(app, pid);
    assertNothingLeft(groups, runs.ports);
  } finally {
    endLeftovers(groups);
    release();
    await app.close();
  }
});
