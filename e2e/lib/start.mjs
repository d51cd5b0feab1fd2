// The starts most test files share: the app signed in with its main view
// shown, and the sample batch with its steps run.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { startApp } from "./app.mjs";
import { invokeOk, reloadPage, SAMPLE_BATCH } from "./page.mjs";

// Starts the app (options as startApp's) with the stand-in's account service
// letting it in, and waits for the main view. A start that never gets there
// ends the app it began.
export async function startSignedIn({ env = {}, ...options } = {}) {
  const app = await startApp({ ...options, env: { STANDIN_AUTOLOGIN: "1", ...env } });
  try {
    await app.waitForElement('[data-testid="main-view"]');
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

// Where the sample batch's steps write, in the app's data directory.
export const sampleOutput = (app) => path.join(app.dataDir, "output", SAMPLE_BATCH);

// Runs every step of the sample batch, then starts the page again (it read
// the batch list before the run); answers the dashboard's four cases.
export async function runSampleSteps(app) {
  await invokeOk(app, "run_pipeline", { batch: SAMPLE_BATCH, start: "extract" });
  await reloadPage(app);
  const { cases } = await invokeOk(app, "inspect_dashboard", { output: sampleOutput(app) });
  assert.equal(cases.length, 4, "the sample batch has its four cases");
  return cases;
}

// The court site's account for `user` (a salted hash the site keeps), made
// by the stand-in's own tool in the app's data directory.
export async function seedSiteAccount(app, user, password) {
  const root = await invokeOk(app, "get_project_root", {});
  const seeded = spawnSync("python3", ["-m", "atoms._court.site", "seed-account", "--username", user], {
    cwd: root,
    env: { ...process.env, PYTHONPATH: root, KESTRELO_DATA_DIR: app.dataDir },
    input: password,
    encoding: "utf8",
  });
  assert.equal(seeded.status, 0, seeded.stderr);
}
