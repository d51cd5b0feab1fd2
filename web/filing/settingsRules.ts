// The filing settings dialog's rules: its option lists, the payloads it
// sends, checking readers of the answers it uses, and the texts it builds
// from them. The dialog works on one batch's settings when it has a batch,
// else on the global ones; `batch` below is that scope ("" for global).
import { count, isRecord, text, unconfirmedOf, UNKNOWN_ERROR } from "../app";

export const MATCH_BY_OPTIONS = ["客户号", "合同编号", "案件识别码"] as const;
export const COURT_USER_TYPES = ["个人用户", "律师用户", "法人用户"] as const;
export const AGENT_TYPES = [
  "执业律师",
  "基层法律服务工作者",
  "当事人的近亲属或工作人员",
  "当事人所在社区、单位以及有关社会团体推荐的公民",
  "经赔偿委员会许可的其他公民",
] as const;
export const MEDIATION_CHOICES = [
  { value: "不同意", label: "不同意进行先行调解" },
  { value: "同意", label: "同意进行先行调解" },
] as const;

// ---- cloud channel ------------------------------------------------------------

export interface CloudFields {
  baseUrl: string;
  /** The global id in global scope, the batch's own id in batch scope. */
  packageId: string;
  token: string;
  matchBy: string;
}

export interface CloudSettings {
  baseUrl: string;
  tokenMasked: string;
  matchBy: string;
  packageId: string;
  globalPackageId: string;
}

/** The stored matching field as the dialog offers it: the legacy name
 *  "甲方识别码" is the case identifier, and nothing stored means the customer number. */
export function matchByOf(value: unknown): string {
  const stored = text(value);
  if (stored === "甲方识别码") return "案件识别码";
  return stored || "客户号";
}

/** The cloud settings of a `config-get` answer, or its failure text. */
export function cloudSettingsOf(value: unknown, batch: string): CloudSettings | { error: string } {
  if (!isRecord(value)) return { error: "读取云服务设置失败" };
  if (value.ok === false) return { error: text(value.error) || "读取云服务设置失败" };
  const own = text(value.case_package_id);
  const global = "global_case_package_id" in value ? text(value.global_case_package_id) : own;
  return {
    baseUrl: text(value.base_url),
    tokenMasked: text(value.token_masked),
    matchBy: matchByOf(value.match_by),
    packageId: batch ? text(value.batch_case_package_id) : own,
    globalPackageId: batch ? global : own,
  };
}

/** The global settings: in batch scope the package id is the batch's own and
 *  goes apart; a token only when one was typed. */
export function cloudPayload(fields: CloudFields, batch: string): string {
  const payload: Record<string, string> = { base_url: fields.baseUrl, match_by: fields.matchBy };
  if (!batch) payload.case_package_id = fields.packageId;
  const token = fields.token.trim();
  if (token) payload.token = token;
  return JSON.stringify(payload);
}

export function batchPackagePayload(fields: CloudFields): string {
  return JSON.stringify({ case_package_id: fields.packageId.trim() });
}

/** Why a save of the global settings did not confirm, or null. */
export function cloudSaveRefusal(answer: unknown): string | null {
  return unconfirmedOf(answer, "保存失败");
}

export function batchPackageRefusal(answer: unknown): string | null {
  return unconfirmedOf(answer, "批次资产包 ID 保存失败");
}

export interface ConnectionResult {
  ok: boolean;
  caseitemCount: number;
  error: string;
}

export function connectionResultOf(value: unknown): ConnectionResult {
  if (!isRecord(value)) return { ok: false, caseitemCount: 0, error: UNKNOWN_ERROR };
  return { ok: value.ok === true, caseitemCount: count(value.caseitem_count), error: text(value.error) };
}

export function connectionLine(result: ConnectionResult): string {
  return result.ok ? `✓ 连通，caseitem 共 ${result.caseitemCount} 条` : `✗ ${result.error}`;
}

export function packagePlaceholder(batch: string, globalPackageId: string): string {
  if (!batch) return "请提供资产包ID";
  return globalPackageId ? `留空使用全局值 ${globalPackageId}` : "请录入本批次的资产包ID";
}

export function packageNote(batch: string, globalPackageId: string): string {
  const current = globalPackageId ? `（当前全局：${globalPackageId}）` : "（全局未设置）";
  return `资产包 ID 按批次保存（batches/${batch}.yaml），只影响本批次上传；留空回退全局值${current}。`;
}

// ---- court-site account -----------------------------------------------------

export interface AccountFields {
  username: string;
  userType: string;
  agentType: string;
  agentPhone: string;
  mediation: string;
  visibleRun: boolean;
}

export const EMPTY_ACCOUNT: AccountFields = {
  username: "",
  userType: "个人用户",
  agentType: "执业律师",
  agentPhone: "",
  mediation: "不同意",
  visibleRun: true,
};

export interface AccountSettings extends AccountFields {
  hasPassword: boolean;
}

/** The account record of a `config-get` answer; null for a refused read or another shape. */
export function accountSettingsOf(value: unknown): AccountSettings | null {
  if (!isRecord(value) || value.ok === false) return null;
  return {
    username: text(value.username),
    userType: text(value.user_type) || EMPTY_ACCOUNT.userType,
    agentType: text(value.agent_type) || EMPTY_ACCOUNT.agentType,
    agentPhone: text(value.agent_phone),
    mediation: text(value.mediation) || EMPTY_ACCOUNT.mediation,
    visibleRun: value.headless !== true,
    hasPassword: value.has_password === true,
  };
}

export function accountPayload(fields: AccountFields): string {
  return JSON.stringify({
    username: fields.username.trim(),
    user_type: fields.userType,
    agent_type: fields.agentType,
    agent_phone: fields.agentPhone.trim(),
    mediation: fields.mediation,
    headless: !fields.visibleRun,
  });
}

/** The error of an account read the module refused (`ok` false), else null. */
export function accountLoadRefusal(answer: unknown): string | null {
  return isRecord(answer) && answer.ok === false ? text(answer.error) || "读取网立账号设置失败" : null;
}

export function accountSaveRefusal(answer: unknown): string | null {
  return unconfirmedOf(answer, "法院网账号保存失败");
}

export function passwordRefusal(answer: unknown): string | null {
  return unconfirmedOf(answer, "密码保存失败");
}

export function copyRefusal(answer: unknown): string | null {
  return unconfirmedOf(answer, "复制失败");
}

export function loginMessage(answer: unknown): string {
  if (isRecord(answer) && answer.ok === true) return `✓ 已登录（方式：${text(answer.method)}）`;
  return `✗ ${(isRecord(answer) && text(answer.error)) || "登录失败"}`;
}

export function copyMessage(source: string, answer: unknown): string {
  const copied = isRecord(answer) && answer.password_copied === true;
  return `✓ 已从「${source}」复制账号设置${copied ? "（含密码）" : "（源无密码，请自行设置）"}`;
}

/** The names a batch can copy its account from: every batch but itself, in the list's order. */
export function otherBatchesOf(names: readonly string[], batch: string): string[] {
  return names.filter((name) => name !== batch);
}
