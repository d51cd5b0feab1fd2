// The index of everything the page can ask for: one line per command, grouped
// by subsystem. A name that is not here gets the dispatcher's own error.
#include "commands/account.hpp"
#include "commands/batches.hpp"
#include "commands/brand.hpp"
#include "commands/case_files.hpp"
#include "commands/cases.hpp"
#include "commands/console.hpp"
#include "commands/exports.hpp"
#include "commands/models.hpp"
#include "commands/onboard.hpp"
#include "commands/parties.hpp"
#include "commands/pipeline.hpp"
#include "commands/run_record.hpp"
#include "commands/shell.hpp"
#include "lib/command.hpp"

namespace wrenby {
namespace {

// Row order carries no meaning while names are unique: the dispatcher compares names exactly and
// takes the first match, so a second row under a name already listed would never run. The helper
// that builds a row decides where its body runs. `main_thread` fills `sync`, whose body borrows
// the arguments and has replied before `dispatch` returns, so the main thread does nothing else
// meanwhile. `task` fills `task`, whose coroutine takes the arguments by value because it can go
// on after `dispatch` has returned. Moving a command from one kind to the other therefore changes
// its body's signature as well.
const Command kCommands[] = {
    // shell
    main_thread("get_project_root", shell::cmd_get_project_root),

    // whole-batch pipeline runs
    task("run_pipeline", pipeline::cmd_run_pipeline),
    main_thread("pause_pipeline", pipeline::cmd_pause_pipeline),
    main_thread("resume_pipeline", pipeline::cmd_resume_pipeline),
    main_thread("stop_pipeline", pipeline::cmd_stop_pipeline),
    task("pipeline_run_record", run_record::cmd_pipeline_run_record),

    // onboarding
    task("run_onboard", onboard::cmd_run_onboard),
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

    // case workspace: readers of a case's data files
    main_thread("read_index", cases::cmd_read_index),
    main_thread("read_checks", cases::cmd_read_checks),
    main_thread("read_jurisdiction", cases::cmd_read_jurisdiction),
    main_thread("read_storyline", cases::cmd_read_storyline),

    // case workspace: parties, material flags, case files, ledger columns
    task("parties_get", parties::cmd_parties_get),
    task("parties_set", parties::cmd_parties_set),
    task("material_set_upload_flag", parties::cmd_material_set_upload_flag),
    task("detect_columns", case_files::cmd_detect_columns),
    task("open_case_file", case_files::cmd_open_case_file),
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. It owns
// nothing, yet stays valid until the program ends: the array has static storage and its names are
// views of string literals. A dispatcher can therefore keep the span by value and use pointers to
// its rows. The rows are const, so reading them needs no lock. Looking up "stop_onboard", for
// example, walks the rows from the top until it reaches that name.
std::span<const Command> command_table() { return kCommands; }

}  // namespace wrenby
