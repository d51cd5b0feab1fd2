// The index of everything the page can ask for: one line per command, grouped
// by subsystem. A name that is not here gets the dispatcher's own error.
#include "commands/command_table.hpp"

#include "commands/account.hpp"
#include "commands/adjust.hpp"
#include "commands/adjust_history.hpp"
#include "commands/backfill.hpp"
#include "commands/batches.hpp"
#include "commands/brand.hpp"
#include "commands/case_aliases.hpp"
#include "commands/case_files.hpp"
#include "commands/case_list.hpp"
#include "commands/cases.hpp"
#include "commands/console.hpp"
#include "commands/court_rpa.hpp"
#include "commands/court_rpa_config.hpp"
#include "commands/court_rpa_site.hpp"
#include "commands/dashboard_changes.hpp"
#include "commands/exports.hpp"
#include "commands/fileops.hpp"
#include "commands/filing.hpp"
#include "commands/inspect.hpp"
#include "commands/models.hpp"
#include "commands/onboard.hpp"
#include "commands/parties.hpp"
#include "commands/pipeline.hpp"
#include "commands/progress.hpp"
#include "commands/run_record.hpp"
#include "commands/search.hpp"
#include "commands/shell.hpp"
#include "commands/steps.hpp"

namespace wrenby {
namespace {

const Command kCommands[] = {
    // shell
    main_thread("get_project_root", shell::cmd_get_project_root),

    // whole-batch pipeline runs
    batch_run("run_pipeline", pipeline::cmd_run_pipeline),
    main_thread("pause_pipeline", pipeline::cmd_pause_pipeline),
    main_thread("resume_pipeline", pipeline::cmd_resume_pipeline),
    main_thread("stop_pipeline", pipeline::cmd_stop_pipeline),
    task("pipeline_run_record", run_record::cmd_pipeline_run_record),

    // onboarding
    batch_run("run_onboard", onboard::cmd_run_onboard),
    main_thread("stop_onboard", onboard::cmd_stop_onboard),
    main_thread("read_onboard_report", onboard::cmd_read_onboard_report),

    // console log
    task("console_append", console::cmd_console_append),
    task("console_tail", console::cmd_console_tail),
    task("console_clear", console::cmd_console_clear),

    // batch store and pending confirmations
    task("list_batches", batches::cmd_list_batches),
    task("create_batch", batches::cmd_create_batch),
    task("update_batch", batches::cmd_update_batch),
    task("delete_batch", batches::cmd_delete_batch),
    task("batch_pending_items", batches::cmd_batch_pending_items),
    task("batch_confirm_item", batches::cmd_batch_confirm_item),
    task("list_profiles", batches::cmd_list_profiles),
    task("batch_progress_stats", progress::cmd_batch_progress_stats),

    // case-list aliases
    task("caselist_list_aliases", case_aliases::cmd_caselist_list_aliases),
    task("caselist_save_aliases", case_aliases::cmd_caselist_save_aliases),
    task("caselist_save_alias", case_aliases::cmd_caselist_save_alias),
    task("caselist_chat", case_aliases::cmd_caselist_chat),

    // exports
    task("export_tables", exports::cmd_export_tables),
    task("export_files_zip", exports::cmd_export_files_zip),
    task("export_batch_package", exports::cmd_export_batch_package),
    task("export_case_package", exports::cmd_export_case_package),
    task("export_output_file", exports::cmd_export_output_file),

    // account
    task("account_send_code", account::cmd_account_send_code),
    task("account_login", account::cmd_account_login),
    task("account_logout", account::cmd_account_logout),
    task("account_status", account::cmd_account_status),
    task("account_refresh_snapshot", account::cmd_account_refresh_snapshot),
    task("account_report", account::cmd_account_report),
    task("account_fetch_policies", account::cmd_account_fetch_policies),
    task("account_fetch_announcements", account::cmd_account_fetch_announcements),
    task("account_check_update", account::cmd_account_check_update),
    task("account_brand_get", brand::cmd_account_brand_get),
    task("account_brand_save", brand::cmd_account_brand_save),
    task("account_brand_logo", brand::cmd_account_brand_logo),
    task("account_brand_logo_clear", brand::cmd_account_brand_logo_clear),

    // model settings
    task("list_models", models::cmd_list_models),
    task("save_models", models::cmd_save_models),
    task("test_model", models::cmd_test_model),

    // case workspace: case list, search, dashboard
    task("list_cases", case_list::cmd_list_cases),
    task("search_all_cases", search::cmd_search_all_cases),
    task("inspect_dashboard", inspect::cmd_inspect_dashboard),
    task("inspect_dashboard_changes", dashboard::cmd_inspect_dashboard_changes),
    task("inspect_docx", inspect::cmd_inspect_docx),
    task("inspect_evidence", inspect::cmd_inspect_evidence),

    // case workspace: per-case steps (batch runs: they end the batch's caches)
    batch_run("run_extract", steps::cmd_run_extract),
    batch_run("run_ocr", steps::cmd_run_ocr),
    batch_run("run_jurisdiction", steps::cmd_run_jurisdiction),
    batch_run("run_complaint", steps::cmd_run_complaint),
    batch_run("run_evidence_dir", steps::cmd_run_evidence_dir),
    batch_run("run_checks", steps::cmd_run_checks),
    batch_run("run_storyline", steps::cmd_run_storyline),
    batch_run("run_jurisdiction_sync", steps::cmd_run_jurisdiction_sync),
    batch_run("jurisdiction_set_court", steps::cmd_jurisdiction_set_court),

    // case workspace: readers of a case's data files
    reader<cases::cmd_read_index>("read_index"),
    reader<cases::cmd_read_checks>("read_checks"),
    reader<cases::cmd_read_jurisdiction>("read_jurisdiction"),
    reader<cases::cmd_read_storyline>("read_storyline"),

    // case workspace: parties, material flags, case files, ledger columns
    task("parties_get", parties::cmd_parties_get),
    batch_run("parties_set", parties::cmd_parties_set),
    batch_run("material_set_upload_flag", parties::cmd_material_set_upload_flag),
    task("detect_columns", case_files::cmd_detect_columns),
    task("open_case_file", case_files::cmd_open_case_file),

    // corrections: the correction modules' chat, rules and previews, and a
    // case's chat memory (rule changes rewrite case tables: batch runs)
    task("chat_adjust", adjust::cmd_chat_adjust),
    task("preview_adjust", adjust::cmd_preview_adjust),
    batch_run("apply_adjust", adjust::cmd_apply_adjust),
    task("list_adjust_rules", adjust::cmd_list_adjust_rules),
    batch_run("revoke_adjust_rule", adjust::cmd_revoke_adjust_rule),
    batch_run("clear_adjust_rules", adjust::cmd_clear_adjust_rules),
    task("export_adjust_rules", adjust::cmd_export_adjust_rules),
    batch_run("import_adjust_rules", adjust::cmd_import_adjust_rules),
    task("load_adjust_history", adjust_history::cmd_load_adjust_history),
    task("save_adjust_history", adjust_history::cmd_save_adjust_history),

    // file operations of a batch (the apply is a batch run: it changes case files)
    task("fileops_chat", fileops::cmd_fileops_chat),
    task("fileops_plan", fileops::cmd_fileops_plan),
    batch_run("fileops_apply", fileops::cmd_fileops_apply),

    // backfill of stamped scans (a write changes case files: a batch run)
    task("backfill_plan", backfill::cmd_backfill_plan),
    batch_run("backfill_apply", backfill::cmd_backfill_apply),

    // court filing through the site robot: runs, the preview handshake, site
    // actions and the account settings (what writes filing records is a
    // batch run, so the dashboard's cache follows the robot)
    batch_run("court_rpa_file", court_rpa::cmd_court_rpa_file),
    batch_run("court_rpa_file_batch", court_rpa::cmd_court_rpa_file_batch),
    task("write_rpa_signal", court_rpa::cmd_write_rpa_signal),
    task("read_rpa_preview", court_rpa::cmd_read_rpa_preview),
    task("court_rpa_view", court_rpa::cmd_court_rpa_view),
    batch_run("court_rpa_sync_status", court_rpa::cmd_court_rpa_sync_status),
    batch_run("court_rpa_delete", court_rpa::cmd_court_rpa_delete),
    batch_run("court_rpa_withdraw", court_rpa::cmd_court_rpa_withdraw),
    batch_run("court_rpa_mark_deleted", court_rpa::cmd_court_rpa_mark_deleted),
    task("court_rpa_get_config", court_rpa::cmd_court_rpa_get_config),
    task("court_rpa_save_config", court_rpa::cmd_court_rpa_save_config),
    task("court_rpa_save_batch_config", court_rpa::cmd_court_rpa_save_batch_config),
    task("court_rpa_copy_batch_config", court_rpa::cmd_court_rpa_copy_batch_config),
    task("court_rpa_set_password", court_rpa::cmd_court_rpa_set_password),
    task("court_rpa_test_login", court_rpa::cmd_court_rpa_test_login),

    // the cloud filing channel: its settings, a connection test and the
    // uploads (which write their audit log into the batch's output folder)
    task("get_filing_config", filing::cmd_get_filing_config),
    task("save_filing_config", filing::cmd_save_filing_config),
    task("save_filing_batch_config", filing::cmd_save_filing_batch_config),
    task("test_filing_connection", filing::cmd_test_filing_connection),
    task("list_filing_pending", filing::cmd_list_filing_pending),
    batch_run("run_filing_upload", filing::cmd_run_filing_upload),
    batch_run("run_filing_upload_batch", filing::cmd_run_filing_upload_batch),
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace wrenby
