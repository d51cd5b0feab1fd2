// The page's one link to the back end. The platform injects a script into an
// isolated world at document start; the page and that script meet only
// through CustomEvents on `document` whose detail is always JSON text, so no
// object ever crosses between the two worlds. The pieces of a long reply
// alone come straight into this world (see `pieceHandoff`).

import { noteBatch } from "./batchPace";
import { pieceAssembler } from "./replyPieces";
import { isRecord } from "./values";

export interface LineEvent {
  payload: string;
}

export type Unlisten = () => Promise<void>;

const INVOKE = "wrenby:invoke";
const REPLY = "wrenby:reply";
const REPLY_PART = "wrenby:reply-part";
const EVENTS = "wrenby:events";

type Pending = { resolve: (value: unknown) => void; reject: (error: string) => void };

const pending = new Map<number, Pending>();
let lastId = 0;
let replyListening = false;

function parseDetail(e: Event): Record<string, unknown> | null {
  const detail = (e as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return null;
  try {
    const msg: unknown = JSON.parse(detail);
    return isRecord(msg) ? msg : null;
  } catch {
    return null;
  }
}

function settle(message: unknown): void {
  const msg = isRecord(message) ? message : null;
  if (!msg || typeof msg.id !== "number") return;
  const call = pending.get(msg.id);
  if (!call) return;
  pending.delete(msg.id);
  if (msg.ok === true) call.resolve(msg.value === undefined ? null : msg.value);
  else call.reject(typeof msg.error === "string" ? msg.error : String(msg.error ?? ""));
}

function onReply(e: Event): void {
  settle(parseDetail(e));
}

// A long reply comes as pieces of its message instead, built a piece per task.
const pieces = pieceAssembler(settle);

function onReplyPart(e: Event): void {
  const detail = (e as CustomEvent<unknown>).detail;
  if (typeof detail === "string") pieces.add(detail);
  else if (Array.isArray(detail)) pieces.addParsed(detail);
}

// The platform runs each piece of a long reply in this world as a call of
// one of these (src/lib/reply_pieces.hpp): with the piece itself, which the
// engine has read as JSON, or with its JSON text. Either is raised as a
// REPLY_PART event, read by the assembler and by whatever else reads replies.
// They are set with the first call's listeners: no piece comes before a call.
const pieceHandoff = (piece: unknown) => {
  document.dispatchEvent(new CustomEvent(REPLY_PART, { detail: piece }));
};

// The calls made since `sendAfterFrames` was asked, in the order made;
// null while calls go out at once.
let heldCalls: string[] | null = null;

function dispatchCall(detail: string): void {
  document.dispatchEvent(new CustomEvent(INVOKE, { detail }));
}

function send(detail: string): void {
  if (heldCalls) heldCalls.push(detail);
  else dispatchCall(detail);
}

/** Holds the calls made from now on until the page's next `frames` frames
 *  are on screen, then sends them in the order they were made. Opening a
 *  batch asks it for two, the tab's and that of the view it opens, drawn a
 *  render later: the children that the batch's reads start would otherwise
 *  take the processors from drawing the view that asked for them. A page
 *  that draws no frame (a hidden window) sends them within 100 ms all the
 *  same. */
export function sendAfterFrames(frames: number): void {
  if (heldCalls) return;
  const held: string[] = [];
  heldCalls = held;
  const release = () => {
    if (heldCalls !== held) return;
    heldCalls = null;
    held.forEach(dispatchCall);
  };
  // A task queued from a frame's callbacks runs once that frame is drawn.
  const after = (left: number) =>
    requestAnimationFrame(() => setTimeout(() => (left > 1 ? after(left - 1) : release()), 0));
  if (typeof requestAnimationFrame === "function") after(frames);
  setTimeout(release, 100);
}

/** Calls a command (or a "plugin:" operation) and settles with its reply.
 *  A failure rejects with the error text itself, never with an Error. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!replyListening) {
    document.addEventListener(REPLY, onReply);
    document.addEventListener(REPLY_PART, onReplyPart);
    Object.assign(window, { __wrenbyReplyOps: pieceHandoff, __wrenbyReplyText: pieceHandoff });
    replyListening = true;
  }
  const id = ++lastId;
  return new Promise<T>((resolve, reject) => {
    let detail: string;
    try {
      detail = JSON.stringify({ id, cmd, args });
    } catch (e) {
      reject(String(e));
      return;
    }
    // Registered before dispatch: the platform may answer synchronously.
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    send(detail);
  });
}

// One document listener for all events, one list of handlers per event name.
// A batch of events comes as one JSON text, [["event","payload"],…], parsed
// once however many parts of the page listen; each handler still gets every
// payload of its event on its own, in order.
type Handler = (e: LineEvent) => void;
// Replaced, never changed, on every (un)subscription: a handler may end its
// own or another subscription while an event is delivered.
const handlers = new Map<string, readonly Handler[]>();
let eventListening = false;
// While a batch is delivered: the work asked to wait for its end.
let batchEnds: Set<() => void> | null = null;

// A handler that throws is reported as a throwing DOM listener would be, and
// the others still get the event.
function report(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else console.error(error);
}

function deliver(events: unknown[]): void {
  for (const item of events) {
    if (!Array.isArray(item) || typeof item[0] !== "string" || typeof item[1] !== "string") continue;
    const list = handlers.get(item[0]);
    if (!list) continue;
    const payload = item[1];
    for (const handler of list) {
      try {
        handler({ payload });
      } catch (error) {
        report(error);
      }
    }
  }
}

function onEvents(e: Event): void {
  const detail = (e as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  noteBatch();
  let events: unknown;
  try {
    events = JSON.parse(detail);
  } catch {
    return;
  }
  if (!Array.isArray(events)) return;
  const ends = new Set<() => void>();
  const outer = batchEnds;
  batchEnds = ends;
  try {
    deliver(events);
  } finally {
    batchEnds = outer;
  }
  for (const end of ends) {
    try {
      end();
    } catch (error) {
      report(error);
    }
  }
}

/** Subscribes to a back-end event for as long as the page wants it. */
export function listen(event: string, handler: (e: LineEvent) => void): Promise<Unlisten> {
  if (!eventListening) {
    document.addEventListener(EVENTS, onEvents);
    eventListening = true;
  }
  // A wrapper per subscription: the same function subscribed twice is two subscriptions.
  const entry: Handler = (e) => handler(e);
  handlers.set(event, [...(handlers.get(event) ?? []), entry]);
  return Promise.resolve(async () => {
    const rest = (handlers.get(event) ?? []).filter((h) => h !== entry);
    if (rest.length > 0) handlers.set(event, rest);
    else handlers.delete(event);
  });
}

/** Runs `then` once the batch of events being delivered has reached every
 *  handler, once however often it is asked for during that batch; at once
 *  when no batch is being delivered. A handler asks it for work it does once
 *  a batch, not once a line (the console draws its list so). */
export function afterBatch(then: () => void): void {
  if (batchEnds) batchEnds.add(then);
  else then();
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function setTitle(title: string): Promise<void> {
  return invoke<void>("plugin:window|set_title", { title });
}

/** Native open dialog: the chosen path (or paths), null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** Native save dialog: the chosen path, null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

export function openPath(path: string): Promise<void> {
  return invoke<void>("plugin:opener|open_path", { path });
}
