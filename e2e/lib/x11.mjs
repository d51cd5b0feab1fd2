// The X side of the window, for what WebDriver cannot do: find the app's
// window, ask it to close as a window manager would, see whether it is shown,
// send a key to a window of GTK's own.
import { execFileSync } from "node:child_process";
import { untilStill } from "./still.mjs";

export function windowsNamed(name, { visibleOnly = true } = {}) {
  const args = ["search"];
  if (visibleOnly) args.push("--onlyvisible");
  args.push("--name", `^${name}$`);
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export function requestClose(win) {
  const tool = process.env.WRENBY_X_CLOSE;
  if (!tool) throw new Error("WRENBY_X_CLOSE is not set");
  execFileSync(tool, [win]);
}

export function unmap(win) {
  execFileSync("xdotool", ["windowunmap", win]);
}

// Where a window is, once it stands still (GTK may move a dialog just after
// it maps it).
export function settledGeometry(win, timeout = 10000) {
  return untilStill(
    () => {
      const now = execFileSync("xdotool", ["getwindowgeometry", "--shell", win], { encoding: "utf8" });
      const at = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(now)[1]);
      return { x: at("X"), y: at("Y"), width: at("WIDTH"), height: at("HEIGHT") };
    },
    { what: `window ${win}`, interval: 50, timeout },
  );
}

// Sends one key to a window. Without a window manager nothing holds the
// focus (PointerRoot): keys go to the window under the pointer, so the
// pointer goes to the middle of the window first.
export async function keyTo(win, key) {
  const { x, y, width, height } = await settledGeometry(win);
  execFileSync("xdotool", [
    "mousemove",
    String(Math.max(0, x + Math.floor(width / 2))),
    String(Math.max(0, y + Math.floor(height / 2))),
  ]);
  execFileSync("xdotool", ["key", key]);
}
