// Where end-to-end tests leave their screenshots: WRENBY_E2E_ARTIFACTS, else
// build/e2e-artifacts under the source tree; made when missing.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

export function artifactsDir() {
  const dir = process.env.WRENBY_E2E_ARTIFACTS || path.join(SOURCE_ROOT, "build", "e2e-artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

export function artifactPath(name) {
  return path.join(artifactsDir(), name);
}
