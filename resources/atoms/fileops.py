"""File operations of a batch: a chat that reads organise requests, a
per-file plan, and carrying a plan out.

    python -m atoms.fileops chat --batch B --message M [--history H] [--files F] [--folders FL]
    python -m atoms.fileops plan --batch B --operations OPS [--files F] [--targets T]
    python -m atoms.fileops apply --batch B --actions A

`chat` reads a fixed phrase grammar (no model) and answers `reply`,
`operations` and `warnings`. `plan` expands file operations into actions
from the files there now. `apply` carries out only "ok" actions, and checks
each again first: the list comes back from the page, and files may have
changed since the plan.
"""
import json

from atoms._base import case_store
from atoms._base import flags
from atoms._base import run_result
from atoms._base import stdout_lines
from atoms._base.refusal import Refusal
from atoms._fileops import apply as fileops_apply
from atoms._fileops import chat as fileops_chat
from atoms._fileops import plan as fileops_plan


ACTIONS = {
    "chat": (("batch", "message", "history", "files", "folders"), ()),
    "plan": (("batch", "operations", "files", "targets"), ()),
    "apply": (("batch", "actions"), ()),
}
REQUIRED = {"chat": ("batch", "message"), "plan": ("batch", "operations"), "apply": ("batch", "actions")}


def json_arg(opts, name, kind, default):
    """The JSON value of flag `name`, which must be of `kind`; `default` when absent."""
    if not opts.get(name):
        return default
    try:
        value = json.loads(opts[name])
    except ValueError as exc:
        raise Refusal(f"--{name} 不是合法 JSON: {exc}")
    if not isinstance(value, kind):
        raise Refusal(f"--{name} 的类型不对")
    return value


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    flags.require(opts, REQUIRED[action])
    record = case_store.batch_record(opts["batch"])
    if action == "chat":
        json_arg(opts, "history", list, [])
        files = json_arg(opts, "files", dict, {})
        folders = json_arg(opts, "folders", list, [])
        reply, ops, warnings = fileops_chat.understand(opts["message"], files)
        stdout_lines.say(f"[fileops] 理解为 {len(ops)} 项操作")
        return {
            "ok": True,
            "batch": record["name"],
            "reply": reply,
            "operations": ops,
            "warnings": warnings,
            "folder_count": len(folders),
        }
    if action == "plan":
        ops = json_arg(opts, "operations", list, [])
        files = json_arg(opts, "files", dict, {})
        targets = json_arg(opts, "targets", list, None)
        actions, warnings = fileops_plan.plan(record, ops, files, targets)
        return {"ok": True, "batch": record["name"], "actions": actions, "warnings": warnings}
    actions = json_arg(opts, "actions", list, [])
    return {**fileops_apply.apply(record, actions), "batch": record["name"], "_exit_zero": True}


if __name__ == "__main__":
    run_result.main(run)
