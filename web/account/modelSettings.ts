// The model settings' rules: the working copy of the endpoints and their
// routing, what the editor and the list refuse, and the payload of a save.
// Keys are write-only: a listed entry never carries one, and the working
// copy holds only what the user typed since the last save.
import { failureDetail, isRecord, text } from "../app";

export const modelCapabilities = ["vision", "text"] as const;
export const MODEL_USES = ["default", "vision", "text"] as const;
export const PROTOCOLS = [
  { value: "openai", label: "OpenAI 兼容（/v1/chat/completions）" },
  { value: "anthropic", label: "Anthropic 兼容（/v1/messages）" },
] as const;

export type ModelUse = (typeof MODEL_USES)[number];
export type Routes = Record<ModelUse, string>;

export interface ModelEntry {
  name: string;
  url: string;
  model: string;
  /** Typed since the last save; "" keeps the key stored under this name. */
  key: string;
  enabled: boolean;
  capabilities: string[];
  note: string;
  protocol: string;
  is_cloud_relay?: boolean;
}

export interface TestResult {
  ok: boolean;
  latency_s?: unknown;
  error?: string;
}

export const NO_ROUTES: Routes = { default: "", vision: "", text: "" };

export function newModelEntry(): ModelEntry {
  return {
    name: "",
    url: "",
    model: "",
    key: "",
    enabled: true,
    capabilities: ["vision", "text"],
    note: "",
    protocol: "openai",
  };
}

export interface LoadedModels {
  entries: ModelEntry[];
  routes: Routes;
  savedNames: string[];
}

/** The working copy made from a `list_models` answer, or null when it lacks
 *  `models` or `routing`. Whatever key the answer might carry is dropped. */
export function loadedModels(result: unknown): LoadedModels | null {
  if (!isRecord(result) || !isRecord(result.models) || !isRecord(result.routing)) return null;
  const entries = Object.entries(result.models).map(([name, value]) => {
    const e = isRecord(value) ? value : {};
    const entry: ModelEntry = {
      name,
      url: text(e.url),
      model: text(e.model),
      key: "",
      enabled: e.enabled !== false,
      capabilities: Array.isArray(e.capabilities) ? e.capabilities.filter((c) => typeof c === "string") : [],
      note: text(e.note),
      protocol: text(e.protocol) || "openai",
    };
    if (e.is_cloud_relay === true) entry.is_cloud_relay = true;
    return entry;
  });
  const routing = result.routing;
  const routes: Routes = { default: text(routing.default), vision: text(routing.vision), text: text(routing.text) };
  return { entries, routes, savedNames: entries.map((e) => e.name) };
}

export const REQUIRED_FIELDS = "名称 / URL / 模型名 必填";

/** The line that asks for the key again when a saved entry is renamed: the
 *  key is stored under the old name, and a save carries no former name. */
export function keyAgainNotice(from: string, to: string): string {
  return `「${from}」改名为「${to}」后原 key 不会随之保留，请在「Key」中重新填写后再确定`;
}

/** The working copy after the editor's "确定": the edited entry under its
 *  name (replacing one of that name in place, else appended), the entry it
 *  was opened on removed when the name changed. Or the reason it is refused. */
export function confirmEdit(
  entries: ModelEntry[],
  sourceName: string | null,
  edited: ModelEntry,
  savedNames: readonly string[],
): { entries: ModelEntry[] } | { error: string } {
  if (!edited.name.trim() || !edited.url.trim() || !edited.model.trim()) return { error: REQUIRED_FIELDS };
  const renamed = sourceName !== null && sourceName !== edited.name;
  if (renamed && savedNames.includes(sourceName) && edited.key === "") {
    return { error: keyAgainNotice(sourceName, edited.name) };
  }
  const kept = renamed ? entries.filter((e) => e.name !== sourceName) : entries;
  const at = kept.findIndex((e) => e.name === edited.name);
  if (at < 0) return { entries: [...kept, edited] };
  return { entries: kept.map((e, i) => (i === at ? edited : e)) };
}

/** Why an entry cannot be deleted (a route names it), or null. */
export function deleteRefusal(routes: Routes, name: string): string | null {
  return MODEL_USES.some((use) => routes[use] === name) ? `「${name}」正被路由引用，先改路由再删除` : null;
}

/** Why an entry cannot be tested (the test reads the saved file), or null. */
export function testRefusal(savedNames: readonly string[], name: string): string | null {
  return savedNames.includes(name)
    ? null
    : `「${name}」尚未保存（测试连接读取已保存的 models.yaml）。请先点右下角「保存」，再测试。`;
}

/** The `save_models` payload: every entry of the working copy and the routes. */
export function savePayload(entries: ModelEntry[], routes: Routes): string {
  const models: Record<string, ModelEntry> = {};
  for (const e of entries) models[e.name] = e;
  return JSON.stringify({ models, routing: { default: routes.default, vision: routes.vision, text: routes.text } });
}

/** The error line of a refused save: the module's errors, else "保存失败". */
export function saveErrorOf(result: unknown): string | null {
  if (isRecord(result) && result.ok === true) return null;
  const errors = isRecord(result) && Array.isArray(result.errors) ? result.errors.map((e) => String(e)) : [];
  return errors.length > 0 ? errors.join("；") : "保存失败";
}

/** A test answer as the card shows it. */
export function testResultOf(result: unknown): TestResult {
  if (!isRecord(result)) return { ok: false, error: "" };
  return result.ok === true ? { ok: true, latency_s: result.latency_s } : { ok: false, error: text(result.error) };
}

export function testLine(result: TestResult): string {
  return result.ok ? `✓ 连通 ${String(result.latency_s)}s` : "✗ " + (result.error ?? "");
}

/** The card's key line. */
export function keyLine(entry: ModelEntry, savedNames: readonly string[]): string {
  if (entry.is_cloud_relay) return "key: 登录态自动注入 · " + entry.note;
  const key = savedNames.includes(entry.name) ? "••••••" : "(未保存)";
  return "key: " + key + " " + (entry.note ? "· " + entry.note : "");
}

/** A capability list after a tick: appended at the end, or taken out. */
export function toggledCapability(list: readonly string[], capability: string, on: boolean): string[] {
  const without = list.filter((c) => c !== capability);
  return on ? [...without, capability] : without;
}

/** A failure text with every key typed in the working copy masked, so no
 *  key the user typed is ever shown back, whatever the failure quotes. */
export function withoutKeys(message: string, entries: readonly ModelEntry[]): string {
  return failureDetail(
    message,
    entries.map((e) => e.key),
  );
}

export function protocolLabel(protocol: string): string {
  return PROTOCOLS.find((p) => p.value === protocol)?.label ?? protocol;
}
