// One wrapper per back-end command. A wrapper sends exactly its command's
// argument keys and returns the call's promise untouched: no state, caching,
// retries or error handling here, so a failure text reaches the caller as the
// back end wrote it. A parameter left out (undefined) leaves its key out of
// the call; the few keys the back end must always see are sent as null.
import type { BatchListResult, Dashboard, RunRecord } from "./batch/types";
import { invoke, listen, type Unlisten } from "./bridge";
import type { ConsoleMessage } from "./console/types";

/** The batch name that holds the correction rules of every batch; never a real batch. */
export const GLOBAL_BATCH = "全局";

type Text = string | null;
type Flag = boolean | null;
type Count = number | null;

function orNull<T>(value: T | null | undefined): T | null {
  return value ?? null;
}

function jsonText(value: unknown): string {
  return JSON.stringify(value);
}

// ---- batches, cases, console -------------------------------------------------

export function listCases(casesDir: string): Promise<string[]> {
  return invoke("list_cases", { casesDir });
}

export function listBatches(): Promise<BatchListResult> {
  return invoke("list_batches");
}

export function batchProgressStats(batch: string): Promise<unknown> {
  return invoke("batch_progress_stats", { batch });
}

export function searchAllCases(query: string, limit?: Count): Promise<unknown> {
  return invoke("search_all_cases", { query, limit });
}

export function consoleAppend(batch: string, linesJson: string): Promise<null> {
  return invoke("console_append", { batch, linesJson });
}

export function consoleTail(batch: string, limit: number): Promise<ConsoleMessage[]> {
  return invoke("console_tail", { batch, limit });
}

export function consoleClear(batch: string): Promise<null> {
  return invoke("console_clear", { batch });
}

export function createBatch(
  name: string,
  casesDir: string,
  taizhangPath: string,
  output?: Text,
  folderPattern?: Text,
  columnMap?: Text,
  profile?: Text,
  jurisdictionBasis?: Text,
  jurisdictionCourt?: Text,
): Promise<unknown> {
  return invoke("create_batch", {
    name,
    casesDir,
    taizhangPath,
    output,
    folderPattern,
    columnMap,
    profile,
    jurisdictionBasis: orNull(jurisdictionBasis),
    jurisdictionCourt: orNull(jurisdictionCourt),
  });
}

export function listProfiles(): Promise<unknown> {
  return invoke("list_profiles");
}

export interface BatchChanges {
  name?: Text;
  casesDir?: Text;
  taizhangPath?: Text;
  output?: Text;
  folderPattern?: Text;
  columnMap?: Text;
  profile?: Text;
  jurisdictionBasis?: Text;
  jurisdictionCourt?: Text;
}

export function updateBatch(batch: string, changes: BatchChanges): Promise<unknown> {
  return invoke("update_batch", {
    batch,
    name: orNull(changes.name),
    casesDir: orNull(changes.casesDir),
    taizhangPath: orNull(changes.taizhangPath),
    output: orNull(changes.output),
    folderPattern: orNull(changes.folderPattern),
    columnMap: orNull(changes.columnMap),
    profile: orNull(changes.profile),
    jurisdictionBasis: orNull(changes.jurisdictionBasis),
    jurisdictionCourt: orNull(changes.jurisdictionCourt),
  });
}

export function deleteBatch(batch: string, withRules: boolean, withOutput: boolean): Promise<unknown> {
  return invoke("delete_batch", { batch, withRules, withOutput });
}

export function batchConfirmItem(batch: string, itemId: string, choice: string): Promise<unknown> {
  return invoke("batch_confirm_item", { batch, itemId, choice });
}

export function batchPendingItems(batch: string): Promise<unknown> {
  return invoke("batch_pending_items", { batch });
}

export function caselistSaveAlias(batch: string, folder: string, label: string): Promise<unknown> {
  return invoke("caselist_save_alias", { batch, folder, label });
}

/** `aliases` maps a case folder to its label. */
export function caselistSaveAliases(batch: string, aliases: Record<string, string>): Promise<unknown> {
  return invoke("caselist_save_aliases", { batch, aliasesJson: jsonText(aliases) });
}

export function caselistListAliases(batch: string): Promise<unknown> {
  return invoke("caselist_list_aliases", { batch });
}

export function detectColumns(taizhangPath: string): Promise<unknown> {
  return invoke("detect_columns", { taizhangPath });
}

// ---- case steps and readers --------------------------------------------------

export function runExtract(folder: string, batch?: Text): Promise<unknown> {
  return invoke("run_extract", { folder, batch });
}

export function runOcr(folder: string, partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_ocr", { folder, partyId, batch });
}

export function runComplaint(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_complaint", { partyId, batch });
}

export function runEvidenceDir(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_evidence_dir", { partyId, batch });
}

export function runStoryline(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_storyline", { partyId, batch });
}

export function readStoryline(partyId: string, output: string): Promise<string> {
  return invoke("read_storyline", { partyId, output });
}

export function runChecks(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_checks", { partyId, batch });
}

export function runJurisdiction(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("run_jurisdiction", { partyId, batch });
}

export function runJurisdictionSync(batch?: Text): Promise<unknown> {
  return invoke("run_jurisdiction_sync", { batch });
}

export function jurisdictionSetCourt(batch: string, partyId: string, court: string): Promise<unknown> {
  return invoke("jurisdiction_set_court", { batch, partyId, court });
}

// ---- pipeline runs -----------------------------------------------------------

/** Null when the batch has no run record. */
export function pipelineRunRecord(batch: string): Promise<RunRecord | null> {
  return invoke("pipeline_run_record", { batch });
}

/** `end` stays in the signature, but the call always carries null for it. */
export function runPipeline(
  batch?: Text,
  start?: Text,
  limit?: Count,
  onlyFolder?: Text,
  _end?: Text,
  foldersJson?: Text,
  resume?: Flag,
): Promise<unknown> {
  return invoke("run_pipeline", {
    batch,
    start,
    limit,
    onlyFolder,
    end: null,
    foldersJson: orNull(foldersJson),
    resume: orNull(resume),
  });
}

export function stopPipeline(): Promise<null> {
  return invoke("stop_pipeline");
}

export function pausePipeline(output: string): Promise<null> {
  return invoke("pause_pipeline", { output });
}

export function resumePipeline(output: string): Promise<null> {
  return invoke("resume_pipeline", { output });
}

export function inspectDashboard(output: string): Promise<Dashboard> {
  return invoke("inspect_dashboard", { output });
}

/** What changed in the dashboard of `output` since the copy of version `since`. */
export function inspectDashboardChanges(output: string, since: string): Promise<unknown> {
  return invoke("inspect_dashboard_changes", { output, since });
}

export function readChecks(partyId: string, output: string): Promise<unknown> {
  return invoke("read_checks", { partyId, output });
}

export function readJurisdiction(partyId: string, output: string): Promise<unknown> {
  return invoke("read_jurisdiction", { partyId, output });
}

export function getProjectRoot(): Promise<string> {
  return invoke("get_project_root");
}

// ---- model settings ----------------------------------------------------------

export function listModels(): Promise<unknown> {
  return invoke("list_models");
}

export function saveModels(payload: string): Promise<unknown> {
  return invoke("save_models", { payload });
}

export function testModel(name: string): Promise<unknown> {
  return invoke("test_model", { name });
}

// ---- onboarding and backfill -------------------------------------------------

export function runOnboard(
  casesDir: string,
  taizhang: string,
  name: string,
  batchName?: Text,
  maxRounds?: Count,
  sampleCases?: Count,
  allowCodeFix?: Flag,
  force?: Flag,
): Promise<unknown> {
  return invoke("run_onboard", { casesDir, taizhang, name, batchName, maxRounds, sampleCases, allowCodeFix, force });
}

export function stopOnboard(): Promise<null> {
  return invoke("stop_onboard");
}

export function backfillPlan(batch: string, files: string[], noVlm?: Flag): Promise<unknown> {
  return invoke("backfill_plan", { batch, files, noVlm: orNull(noVlm) });
}

/** `noLinkage` stays in the signature, but the call always carries null for it. */
export function backfillApply(batch: string, plan: string, _noLinkage?: Flag): Promise<unknown> {
  return invoke("backfill_apply", { batch, plan, noLinkage: null });
}

// ---- corrections -------------------------------------------------------------

export function chatAdjust(
  domain: string,
  batch: string,
  message: string,
  history?: Text,
  partyId?: Text,
): Promise<unknown> {
  return invoke("chat_adjust", { domain, batch, message, history: orNull(history), partyId: orNull(partyId) });
}

export function applyAdjust(
  domain: string,
  batch: string,
  operations: string,
  message?: Text,
  partyId?: Text,
  scope?: Text,
): Promise<unknown> {
  return invoke("apply_adjust", {
    domain,
    batch,
    operations,
    message: orNull(message),
    partyId: orNull(partyId),
    scope: orNull(scope),
  });
}

export function previewAdjust(domain: string, batch: string, partyId: string): Promise<unknown> {
  return invoke("preview_adjust", { domain, batch, partyId });
}

export function materialSetUploadFlag(
  batch: string,
  partyId: string,
  filenames: string[],
  off: boolean,
): Promise<unknown> {
  return invoke("material_set_upload_flag", { batch, partyId, filenamesJson: jsonText(filenames), off });
}

export function listAdjustRules(domain: string, batch: string): Promise<unknown> {
  return invoke("list_adjust_rules", { domain, batch });
}

export function revokeAdjustRule(domain: string, batch: string, ruleId: string): Promise<unknown> {
  return invoke("revoke_adjust_rule", { domain, batch, ruleId });
}

export function clearAdjustRules(domain: string, batch: string): Promise<unknown> {
  return invoke("clear_adjust_rules", { domain, batch });
}

export function exportAdjustRules(domain: string, batch: string, path: string): Promise<unknown> {
  return invoke("export_adjust_rules", { domain, batch, path });
}

export function importAdjustRules(domain: string, batch: string, path: string, mode?: Text): Promise<unknown> {
  return invoke("import_adjust_rules", { domain, batch, path, mode: orNull(mode) });
}

export function saveAdjustHistory(domain: string, batch: string, partyId: string, messagesJson: string): Promise<null> {
  return invoke("save_adjust_history", { domain, batch, partyId, messagesJson });
}

export function partiesGet(batch: string, partyId: string): Promise<unknown> {
  return invoke("parties_get", { batch, partyId });
}

export function partiesSet(batch: string, partyId: string, payload: object): Promise<unknown> {
  return invoke("parties_set", { batch, partyId, payload: jsonText(payload) });
}

export function loadAdjustHistory(domain: string, batch: string, partyId: string): Promise<unknown> {
  return invoke("load_adjust_history", { domain, batch, partyId });
}

export function openCaseFile(batch: string, partyId: string, filename: string): Promise<null> {
  return invoke("open_case_file", { batch, partyId, filename });
}

// ---- filing ------------------------------------------------------------------

/** `caseitemId` stays in the signature, but the call always carries null for it. */
export function runFilingUpload(batch: string, partyId: string, _caseitemId?: Text): Promise<unknown> {
  return invoke("run_filing_upload", { batch, partyId, caseitemId: null });
}

/** `casePackageId` stays in the signature, but the call always carries null for it. */
export function runFilingUploadBatch(batch: string, _casePackageId?: Text): Promise<unknown> {
  return invoke("run_filing_upload_batch", { batch, casePackageId: null });
}

export function testFilingConnection(batch?: Text): Promise<unknown> {
  return invoke("test_filing_connection", { batch });
}

export function getFilingConfig(batch?: Text): Promise<unknown> {
  return invoke("get_filing_config", { batch });
}

export function saveFilingConfig(payload: string): Promise<unknown> {
  return invoke("save_filing_config", { payload });
}

export function courtRpaGetConfig(batch?: Text): Promise<unknown> {
  return invoke("court_rpa_get_config", { batch });
}

export function courtRpaSaveConfig(payload: string): Promise<unknown> {
  return invoke("court_rpa_save_config", { payload });
}

export function courtRpaSaveBatchConfig(batch: string, payload: string): Promise<unknown> {
  return invoke("court_rpa_save_batch_config", { batch, payload });
}

export function courtRpaCopyBatchConfig(fromBatch: string, toBatch: string): Promise<unknown> {
  return invoke("court_rpa_copy_batch_config", { fromBatch, toBatch });
}

export function courtRpaSetPassword(password: string, batch?: Text): Promise<unknown> {
  return invoke("court_rpa_set_password", { password, batch: orNull(batch) });
}

/** `wait` stays in the signature, but the call always carries null for it. */
export function courtRpaTestLogin(batch?: Text, _wait?: Count): Promise<unknown> {
  return invoke("court_rpa_test_login", { batch, wait: null });
}

export function writeRpaSignal(name: string): Promise<unknown> {
  return invoke("write_rpa_signal", { name });
}

export function readRpaPreview(path: string): Promise<string> {
  return invoke("read_rpa_preview", { path });
}

export function courtRpaFile(partyId: string, batch?: Text, submit?: Flag, headless?: Flag): Promise<unknown> {
  return invoke("court_rpa_file", {
    partyId,
    batch: orNull(batch),
    submit: orNull(submit),
    headless: orNull(headless),
  });
}

export function courtRpaFileBatch(folders: string[], batch?: Text, submit?: Flag, headless?: Flag): Promise<unknown> {
  return invoke("court_rpa_file_batch", {
    foldersJson: jsonText(folders),
    batch: orNull(batch),
    submit: orNull(submit),
    headless: orNull(headless),
  });
}

export function courtRpaSyncStatus(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("court_rpa_sync_status", { partyId, batch: orNull(batch) });
}

export function courtRpaMarkDeleted(partyId: string, batch?: Text, yes?: Flag): Promise<unknown> {
  return invoke("court_rpa_mark_deleted", { partyId, batch: orNull(batch), yes });
}

export function courtRpaView(partyId: string, batch?: Text): Promise<unknown> {
  return invoke("court_rpa_view", { partyId, batch: orNull(batch) });
}

export function courtRpaDelete(partyId: string, batch?: Text, yes?: Flag): Promise<unknown> {
  return invoke("court_rpa_delete", { partyId, batch: orNull(batch), yes });
}

export function courtRpaWithdraw(partyId: string, batch?: Text, yes?: Flag): Promise<unknown> {
  return invoke("court_rpa_withdraw", { partyId, batch: orNull(batch), yes });
}

export function saveFilingBatchConfig(batch: string, payload: string): Promise<unknown> {
  return invoke("save_filing_batch_config", { batch, payload });
}

// ---- exports -----------------------------------------------------------------

export function exportTables(batch: string, outDir: string): Promise<unknown> {
  return invoke("export_tables", { batch, outDir });
}

export function exportCasePackage(batch: string, partyId: string, outPath: string): Promise<unknown> {
  return invoke("export_case_package", { batch, partyId, outPath });
}

export function exportBatchPackage(batch: string, outPath: string, withEvidence: boolean): Promise<unknown> {
  return invoke("export_batch_package", { batch, outPath, withEvidence });
}

export function exportFilesZip(batch: string, outPath: string, paths: string[]): Promise<unknown> {
  return invoke("export_files_zip", { batch, outPath, paths });
}

export function exportOutputFile(batch: string, src: string, dst: string): Promise<null> {
  return invoke("export_output_file", { batch, src, dst });
}

// ---- file operations ---------------------------------------------------------

/** `files` stays in the signature, but the call always carries null for it. */
export function fileopsChat(
  batch: string,
  message: string,
  history?: Text,
  _files?: Text,
  folders?: Text,
): Promise<unknown> {
  return invoke("fileops_chat", { batch, message, history: orNull(history), files: null, folders: orNull(folders) });
}

export function fileopsPlan(
  batch: string,
  operations: string,
  files?: Text,
  targets?: unknown[] | null,
): Promise<unknown> {
  return invoke("fileops_plan", {
    batch,
    operations,
    files: orNull(files),
    targets: Array.isArray(targets) && targets.length > 0 ? jsonText(targets) : null,
  });
}

export function fileopsApply(batch: string, actions: string): Promise<unknown> {
  return invoke("fileops_apply", { batch, actions });
}

// ---- account -----------------------------------------------------------------

export function accountSendCode(phone: string): Promise<unknown> {
  return invoke("account_send_code", { phone });
}

export function accountLogin(phone: string, code: string, consentPolicyVersion?: Text): Promise<unknown> {
  return invoke("account_login", { phone, code, consentPolicyVersion: orNull(consentPolicyVersion) });
}

export function accountFetchPolicies(): Promise<unknown> {
  return invoke("account_fetch_policies");
}

export function accountBrandGet(): Promise<unknown> {
  return invoke("account_brand_get");
}

export function accountBrandSave(name?: Text, title?: Text): Promise<unknown> {
  return invoke("account_brand_save", { name: orNull(name), title: orNull(title) });
}

export function accountBrandLogo(path: string): Promise<unknown> {
  return invoke("account_brand_logo", { path });
}

export function accountBrandLogoClear(): Promise<unknown> {
  return invoke("account_brand_logo_clear");
}

export function accountLogout(): Promise<unknown> {
  return invoke("account_logout");
}

export function accountStatus(): Promise<unknown> {
  return invoke("account_status");
}

export function accountCheckUpdate(): Promise<unknown> {
  return invoke("account_check_update");
}

export function accountRefreshSnapshot(): Promise<unknown> {
  return invoke("account_refresh_snapshot");
}

export function accountFetchAnnouncements(): Promise<unknown> {
  return invoke("account_fetch_announcements");
}

// ---- output lines of child processes ----------------------------------------

function lineSubscriber(event: string) {
  return (callback: (line: string) => void): Promise<Unlisten> => listen(event, (e) => callback(e.payload));
}

/** Await the returned promise before starting a run whose first lines matter. */
export const listenAtomLog = lineSubscriber("atom:log");
export const listenOnboardLog = lineSubscriber("onboard:log");
export const listenBackfillLog = lineSubscriber("backfill:log");
