// The index of everything the page can ask for: one line per command, grouped
// by subsystem. A name that is not here gets the dispatcher's own error.
#include "commands/account.hpp"
#include "commands/batches.hpp"
#include "commands/cases.hpp"
#include "commands/console.hpp"
#include "commands/onboard.hpp"
#include "commands/pipeline.hpp"
#include "commands/run_record.hpp"
#include "commands/shell.hpp"
#include "lib/command.hpp"

namespace wrenby {
namespace {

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

    // case workspace: readers of a case's data files
    main_thread("read_index", cases::cmd_read_index),
    main_thread("read_checks", cases::cmd_read_checks),
    main_thread("read_jurisdiction", cases::cmd_read_jurisdiction),
    main_thread("read_storyline", cases::cmd_read_storyline),
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace wrenby
