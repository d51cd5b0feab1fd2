// Native file dialogs in end-to-end tests: answered through the suite's own
// desktop portal (desktop_portal.py beside this file), never typed into.
//
// WebDriver cannot reach a GtkFileChooserNative, and typing paths into GTK's
// chooser with xdotool failed under load (keys lost or late, the location
// field's completion inserting its own). Started with GTK_USE_PORTAL=1, the
// app sends every file dialog to org.freedesktop.portal.Desktop on its
// session bus instead; startApp starts the portal there before the app (one
// per test file, since each file has a bus of its own) and fails when it
// cannot own the name.
//
// How a test answers a dialog: queue the answer and do what shows it,
//   const call = await app.portal.choose(() => clickText(app, '选台账 xlsx'), ledger);
//   await app.portal.choose(trigger, [a, b]);   // several files
//   await app.portal.cancel(trigger);           // the user cancels
// Each resolves once the dialog was answered, with the call as the app made
// it, decoded: { method: 'OpenFile' | 'SaveFile', title, options: {
// multiple, directory, filters: [[name, [[0 glob | 1 MIME, pattern]]]],
// current_name, current_folder, ... } }: assert what the app asked for from
// it. Any path works, non-ASCII included. A cancel changes nothing the page
// shows: watchReplies (lib/page.mjs) tells when the page has had it.
//
// What the app hands to the desktop's opener (a case file, a link) is
// recorded too, in `opened()`, once the app runs `withoutDesktopApps`: GLib
// asks the portal only when no installed application takes the file.
//
// The real GTK chooser is kept for one test only (startApp({ portal: false })),
// which cancels it with Escape; no test types a path into it.
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, symlinkSync } from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const SERVICE = path.join(path.dirname(fileURLToPath(import.meta.url)), "desktop_portal.py");
// Debian's interpreter, the one python3-gi is installed for: a python3 of
// another packaging earlier on PATH may lack gi.
const PYTHON = "/usr/bin/python3";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class DesktopPortal {
  constructor(child) {
    this.child = child;
    this.calls = []; // every call, in the order they came; a dialog's gets its answer
    this.events = [];
  }

  send(message) {
    this.child.stdin.write(JSON.stringify(message) + "\n");
  }

  onEvent(event) {
    this.events.push(event);
    if (event.event === "call") this.calls.push(event);
    if (event.event === "answered") {
      const call = this.calls.find((c) => c.seq === event.seq);
      if (call) call.answer = { response: event.response, results: event.results };
    }
  }

  /** The file dialogs the app showed, oldest first. */
  dialogs() {
    return this.calls.filter((c) => c.interface === "FileChooser");
  }

  /** What the app handed to the desktop's opener: { method, uri } for a
   *  link, { method: 'OpenFile' | 'OpenDirectory', file } for a local file. */
  opened() {
    return this.calls.filter((c) => c.interface === "OpenURI");
  }

  async waitFor(read, what, timeout = 15000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = read();
      if (found) return found;
      if (this.child.exitCode !== null) throw new Error(`the desktop portal ended while waiting for ${what}`);
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  }

  // Queues the answer, runs the trigger, waits for the dialog that took it.
  async answer(trigger, answer) {
    const seen = this.dialogs().length;
    this.send({ answer });
    await trigger();
    try {
      return await this.waitFor(() => {
        const call = this.dialogs()[seen];
        return call?.answer ? call : null;
      }, "a file dialog of the app");
    } finally {
      // An answer no dialog took must not answer a later one.
      this.send({ withdraw: true });
    }
  }

  /** Runs `trigger`, which makes the app show a file dialog, and chooses
   *  `paths` (one path, or several) in it. Resolves with the recorded call. */
  choose(trigger, paths) {
    const uris = [paths].flat().map((p) => pathToFileURL(p).href);
    return this.answer(trigger, { uris });
  }

  /** Runs `trigger` and cancels the dialog it shows. */
  cancel(trigger) {
    return this.answer(trigger, { cancel: true });
  }
}

function start() {
  const child = spawn(PYTHON, [SERVICE], { stdio: ["pipe", "pipe", "inherit"] });
  const portal = new DesktopPortal(child);
  return new Promise((resolve, reject) => {
    child.on("error", (e) => reject(new Error(`the desktop portal did not start: ${e.message}`)));
    child.on("exit", (code) => reject(new Error(`the desktop portal ended (${code}) before it owned its name`)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const event = JSON.parse(line);
      portal.onEvent(event);
      if (event.event === "ready") {
        // From here on the portal lives as long as the test process, which
        // it does not hold up: its stdin closing ends it.
        child.unref();
        child.stdin.unref();
        child.stdout.unref();
        resolve(portal);
      }
      if (event.event === "failed") reject(new Error(`the desktop portal cannot serve this bus: ${event.why}`));
    });
  });
}

let running = null;

/** The portal of this test file's session bus, started on first use. */
export function desktopPortal() {
  running ??= start();
  return running;
}

/** Environment for an app whose opens all go to the portal's record. GLib
 *  launches a file's default application itself when one is installed (here
 *  ImageMagick's `display` takes images) and asks the portal only when none
 *  is: the shared data folders are mirrored into `dir` without their
 *  desktop entries (MIME types, schemas and icons stay). */
export function withoutDesktopApps(dir) {
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync("/usr/share")) {
    if (name !== "applications") symlinkSync(path.join("/usr/share", name), path.join(dir, name));
  }
  return { XDG_DATA_DIRS: dir };
}
