import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { until } from "../app/testing/until";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The rest of the page, as the entry loads it: what the entry hands it, and
// how many login checks had left by the time its code was loaded.
const rest = vi.hoisted(() => ({ mounts: [] as [HTMLElement, Promise<unknown>][], checksBefore: -1 }));
vi.mock("./mount", async () => {
  const { fake: bridge } = await import("../app/testing/fakeBridge");
  rest.checksBefore = bridge.count("account_status");
  return { mount: (root: HTMLElement, first: Promise<unknown>) => rest.mounts.push([root, first]) };
});

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
});

describe("the entry", () => {
  it("sends the first login check before the rest of the page loads, and hands it over", async () => {
    const status = fake.hold("account_status");
    await import("./main");
    await until(() => expect(rest.mounts).toHaveLength(1));
    expect(rest.checksBefore).toBe(1);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["account_status"]);
    const [root, first] = rest.mounts[0];
    expect(root).toBe(document.getElementById("root"));
    status.resolve({ ok: true, logged_in: false });
    await expect(first).resolves.toEqual({ ok: true, logged_in: false });
  });
});
