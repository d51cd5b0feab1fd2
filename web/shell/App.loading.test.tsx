import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, expect, it, vi } from "vitest";
import { App } from "./App";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The code behind the gate arrives only when the test lets it.
const code = vi.hoisted(() => {
  let release = () => {};
  const ready = new Promise<void>((resolve) => (release = resolve));
  return { ready, release: () => release() };
});
vi.mock("./Workspace", async (original) => {
  await code.ready;
  return original();
});

// The code itself is loaded before the test, so that its release lands at
// once: on a busy machine transforming the frame's modules takes longer than
// any wait of the test.
beforeAll(() => vi.importActual("./Workspace"), 60000);

const LOGGED_IN = { ok: true, logged_in: true, user: { phone_masked: "138****8000" }, brand: {} };

// What the window showed, once per change.
function recordScreens(): string[] {
  const screens: string[] = [];
  new MutationObserver(() => {
    const ids = ["startup-waiting", "login-card", "main-view"].filter((id) => screen.queryByTestId(id));
    const now = ids.join("+") || "nothing";
    if (screens[screens.length - 1] !== now) screens.push(now);
  }).observe(document.body, { childList: true, subtree: true });
  return screens;
}

it("keeps the login card while the code behind it loads: never an empty window", async () => {
  fake
    .on("get_project_root", "/home/u/wrenby")
    .on("account_status", { ok: true, logged_in: false })
    .on("plugin:app|version", "0.3.1")
    .on("account_check_update", { ok: false })
    .on("account_fetch_policies", { ok: true, version_string: "p1", policies: [] })
    .on("account_login", { ok: true })
    .on("account_refresh_snapshot", { ok: true })
    .on("account_fetch_announcements", { ok: true, announcements: [] })
    .on("account_brand_get", { ok: true, product_name: "", app_title: "", logo_url: "" });
  const screens = recordScreens();
  render(<App />);
  await until(() => expect(screen.getByTestId("login-card")).toBeInTheDocument());
  fake.on("account_status", LOGGED_IN);
  fireEvent.change(screen.getByTestId("login-phone"), { target: { value: "13800138000" } });
  fireEvent.change(screen.getByTestId("login-code"), { target: { value: "123456" } });
  fireEvent.click(screen.getByTestId("login-consent"));
  fireEvent.click(screen.getByTestId("login-submit"));
  await until(() => expect(fake.count("account_login")).toBe(1));
  await settle();
  expect(screen.getByTestId("login-card")).toBeInTheDocument();
  await act(async () => code.release());
  await until(() => expect(screen.getByTestId("main-view")).toBeInTheDocument());
  expect(screens).toEqual(["startup-waiting", "login-card", "main-view"]);
});
