"""Backfill of stamped scans: `plan` matches scans to the batch's cases,
`apply` writes the reviewed rows into the cases and runs the linkage (the
evidence catalogue made again, the precheck run again).

PROGRESS lines name the stage of each file; STANDIN_BACKFILL_DELAY_MS waits
that long per file, so a test can watch a run under way, and STANDIN_KILL_AT
ends an apply at "row:<n>" (before row n), "file:<n>" (after its file) or
"entry:<n>" (after its index entry).
"""
import os
import time

from atoms._backfill import match as backfill_match
from atoms._backfill import write as backfill_write
from atoms._base import case_store
from atoms._base import causes
from atoms._base import flags
from atoms._base import json_text
from atoms._base import name_checks
from atoms._base import run_result
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._steps import steps as case_steps
from atoms._tables import batch_facts


def _parse(argv):
    """(action, batch, files, switches): `--files` takes every entry up to the
    next flag of the action; `--files-file F` names a file holding them."""
    if not argv or argv[0] not in ("plan", "apply"):
        raise Refusal("缺少动作，可用: plan, apply")
    action, rest = argv[0], list(argv[1:])
    if action == "apply":
        _, opts = flags.parse(rest, values=("batch", "plan"), bools=("no-linkage",))
        flags.require(opts, ("batch", "plan"))
        return action, opts, []
    if "--files-file" in rest and "--files" not in rest:
        # A list too long for the command line: the paths in a file, each ended by a NUL byte.
        at = rest.index("--files-file")
        if at + 1 >= len(rest):
            raise Refusal("参数 --files-file 缺少取值")
        files, tail = flags.list_file(rest[at + 1], "--files-file"), rest[at + 2 :]
    elif "--files" not in rest:
        raise Refusal("缺少参数 --files")
    else:
        at = rest.index("--files")
        files, tail = [], rest[at + 1 :]
        while tail and tail[0] not in ("--batch", "--no-vlm"):
            files.append(tail.pop(0))
    _, opts = flags.parse(rest[:at] + tail, values=("batch",), bools=("no-vlm",))
    flags.require(opts, ("batch",))
    return action, opts, files


def _pause():
    ms = test_knobs.env_int("STANDIN_BACKFILL_DELAY_MS", 0)
    if ms > 0:
        time.sleep(ms / 1000)


def _progress(stage, current, total, label):
    stdout_lines.marker("PROGRESS", {"stage": stage, "current": current, "total": total, "label": label})


def _cases(batch):
    ctx = batch_facts.open_batch(case_store.batch_record(batch))
    found = []
    for folder in ctx["discovered"]:
        facts = batch_facts.case_facts(ctx, folder)
        found.append(
            {
                "party_id": facts["案件识别码"],
                "name": facts["被告名称"],
                "contract": facts["合同编号"],
                "folder": folder,
                "facts": facts,
            }
        )
    return ctx, found


def do_plan(opts, files):
    _, cases = _cases(opts["batch"])
    use_vlm = not opts.get("no-vlm")
    plan, unmatched, conflicts, seen = [], [], [], set()
    total = len(files)
    for i, path in enumerate(files, 1):
        name = os.path.basename(path)
        _progress("match", i, total, name)
        _pause()
        if path in seen:
            continue
        seen.add(path)
        if not os.path.isfile(path):
            conflicts.append({"file": path, "warning": "文件不存在或不可读"})
            continue
        row, entry = backfill_match.scan_row(
            path, cases, use_vlm, on_vlm=lambda n, i=i: (_progress("vlm", i, total, n), _pause())
        )
        if row:
            plan.append(row)
            if len(row["candidates"]) > 1:
                conflicts.append({"file": path, "warning": "匹配到多个案件，请人工确认"})
        else:
            unmatched.append(entry)
        stdout_lines.say(
            f"[backfill] {name}：" + (f"→ {row['party_name']}（{row['match_method']}）" if row else "未匹配")
        )
    return {"ok": True, "error": "", "plan": plan, "unmatched": unmatched, "conflicts": conflicts}


def _rows(text):
    return json_text.parsed(text, list, "plan 不是合法 JSON：", "plan 须为列表")


def _linkage(ctx, cases, touched):
    report = {}
    facts_of = {c["party_id"]: c["facts"] for c in cases}
    for i, pid in enumerate(touched, 1):
        _progress("linkage", i, len(touched), pid)
        facts = facts_of[pid]
        entry = {}
        try:
            case_steps.step_evidence_dir(ctx, facts)
            entry["evidence_dir"] = {"ok": True, "error": ""}
        except (OSError, Refusal) as exc:
            entry["evidence_dir"] = {"ok": False, "error": causes.reason_of(exc)}
        try:
            checks = case_steps.checks_of(ctx, facts)
            whole_files.write_json(os.path.join(case_steps.case_dir(ctx, facts), "checks.json"), checks)
            pre = checks["precheck"]
            entry["precheck"] = {
                "status": pre["status"],
                "missing": [it["check"] for it in pre["items"] if it["status"] == "fail"],
            }
        except (OSError, Refusal) as exc:
            entry["precheck"] = {"status": "error", "missing": [causes.reason_of(exc)]}
        report[pid] = entry
    return report


def do_apply(opts):
    rows = _rows(opts["plan"])
    ctx, cases = _cases(opts["batch"])
    out = ctx["out"]
    known = {c["party_id"] for c in cases}
    applied, skipped, errors, touched, written = 0, 0, [], [], {}
    total = len(rows)
    for i, row in enumerate(rows, 1):
        test_knobs.kill_at("row", i)
        if not isinstance(row, dict):
            skipped += 1
            errors.append({"file": "", "error": "行不是对象"})
            continue
        scan = row.get("file") if isinstance(row.get("file"), str) else ""
        pid = row.get("party_id") if isinstance(row.get("party_id"), str) else ""
        _progress("apply", i, total, os.path.basename(scan))
        _pause()
        if not pid:
            skipped += 1
            continue
        try:
            if pid not in known:
                raise backfill_write.RowError(f"案件不属于本批次：{pid}")
            folder = case_store.data_dir(out, name_checks.check_name(pid, "案件识别码"))
            os.makedirs(folder, exist_ok=True)
            case_store.contained(out, folder)
            entry = backfill_write.write_row(out, folder, pid, row, written.get(pid, set()))
            test_knobs.kill_at("file", i)
            # Listed at once, row by row: a run that ends early leaves every
            # file it wrote listed but the last at most, which the next apply
            # of the same plan lists.
            backfill_write.register(folder, [entry])
            test_knobs.kill_at("entry", i)
        except (backfill_write.RowError, Refusal, OSError) as exc:
            skipped += 1
            errors.append({"file": scan, "error": causes.reason_of(exc)})
            continue
        applied += 1
        written.setdefault(pid, set()).add(entry["文件"])
        if pid not in touched:
            touched.append(pid)
    result = {
        "ok": applied > 0 or not errors,
        "applied": applied,
        "skipped": skipped,
        "errors": errors,
        "linkage": {},
        "_exit_zero": True,
    }
    if not opts.get("no-linkage") and touched:
        try:
            result["linkage"] = _linkage(ctx, cases, touched)
        except Exception as exc:  # the writes stand; the page shows why the follow-up failed
            result["linkage"] = {"_error": f"联动失败：{causes.reason_of(exc)}"}
    if not result["ok"]:
        result["error"] = errors[0]["error"]
    return result


def run(argv):
    action, opts, files = _parse(argv)
    if action == "plan":
        return do_plan(opts, files)
    return do_apply(opts)


if __name__ == "__main__":
    run_result.main(run)
