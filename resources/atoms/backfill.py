"""Backfill of stamped scans: `plan` matches scans to the batch's cases,
`apply` writes the reviewed rows into the cases and runs the linkage (the
evidence catalogue made again, the precheck run again).

PROGRESS lines name the stage of each file; STANDIN_BACKFILL_DELAY_MS waits
that long per file, so a test can watch a run under way.
"""
import json
import os
import time

from atoms import _backfill_match as M
from atoms import _backfill_write as W
from atoms import _case as C
from atoms import _standin as S


def _parse(argv):
    """(action, batch, files, switches): `--files` takes every entry up to the
    next flag of the action; `--files-file F` names a file holding them."""
    if not argv or argv[0] not in ("plan", "apply"):
        raise S.Refusal("缺少动作，可用: plan, apply")
    action, rest = argv[0], list(argv[1:])
    if action == "apply":
        _, opts = S.parse(rest, values=("batch", "plan"), bools=("no-linkage",))
        S.require(opts, ("batch", "plan"))
        return action, opts, []
    if "--files-file" in rest and "--files" not in rest:
        # A list too long for the command line: the paths in a file, each ended by a NUL byte.
        at = rest.index("--files-file")
        if at + 1 >= len(rest):
            raise S.Refusal("参数 --files-file 缺少取值")
        files, tail = S.list_file(rest[at + 1], "--files-file"), rest[at + 2 :]
    elif "--files" not in rest:
        raise S.Refusal("缺少参数 --files")
    else:
        at = rest.index("--files")
        files, tail = [], rest[at + 1 :]
        while tail and tail[0] not in ("--batch", "--no-vlm"):
            files.append(tail.pop(0))
    _, opts = S.parse(rest[:at] + tail, values=("batch",), bools=("no-vlm",))
    S.require(opts, ("batch",))
    return action, opts, files


def _pause():
    ms = S._env_int("STANDIN_BACKFILL_DELAY_MS", 0)
    if ms > 0:
        time.sleep(ms / 1000)


def _progress(stage, current, total, label):
    S.marker("PROGRESS", {"stage": stage, "current": current, "total": total, "label": label})


def _cases(batch):
    from atoms import _facts as F

    ctx = F.open_batch(C.batch_record(batch))
    found = []
    for folder in ctx["discovered"]:
        facts = F.case_facts(ctx, folder)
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
        row, entry = M.scan_row(
            path, cases, use_vlm, on_vlm=lambda n, i=i: (_progress("vlm", i, total, n), _pause())
        )
        if row:
            plan.append(row)
            if len(row["candidates"]) > 1:
                conflicts.append({"file": path, "warning": "匹配到多个案件，请人工确认"})
        else:
            unmatched.append(entry)
        S.say(f"[backfill] {name}：" + (f"→ {row['party_name']}（{row['match_method']}）" if row else "未匹配"))
    return {"ok": True, "error": "", "plan": plan, "unmatched": unmatched, "conflicts": conflicts}


def _rows(text):
    try:
        rows = json.loads(text)
    except ValueError as exc:
        raise S.Refusal(f"plan 不是合法 JSON：{exc}")
    if not isinstance(rows, list):
        raise S.Refusal("plan 须为列表")
    return rows


def _linkage(ctx, cases, touched):
    from atoms import _steps as T

    report = {}
    facts_of = {c["party_id"]: c["facts"] for c in cases}
    for i, pid in enumerate(touched, 1):
        _progress("linkage", i, len(touched), pid)
        facts = facts_of[pid]
        entry = {}
        try:
            T.step_evidence_dir(ctx, facts)
            entry["evidence_dir"] = {"ok": True, "error": ""}
        except (OSError, S.Refusal) as exc:
            entry["evidence_dir"] = {"ok": False, "error": S.reason_of(exc)}
        try:
            checks = T.checks_of(ctx, facts)
            S.write_json(os.path.join(T.case_dir(ctx, facts), "checks.json"), checks)
            pre = checks["precheck"]
            entry["precheck"] = {
                "status": pre["status"],
                "missing": [it["check"] for it in pre["items"] if it["status"] == "fail"],
            }
        except (OSError, S.Refusal) as exc:
            entry["precheck"] = {"status": "error", "missing": [S.reason_of(exc)]}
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
                raise W.RowError(f"案件不属于本批次：{pid}")
            folder = C.data_dir(out, S.check_name(pid, "案件识别码"))
            os.makedirs(folder, exist_ok=True)
            C.contained(out, folder)
            entry = W.write_row(out, folder, pid, row, {e["文件"] for e in written.get(pid, ())})
        except (W.RowError, S.Refusal, OSError) as exc:
            skipped += 1
            errors.append({"file": scan, "error": S.reason_of(exc)})
            continue
        applied += 1
        written.setdefault(pid, []).append(entry)
        if pid not in touched:
            touched.append(pid)
    for pid, entries in written.items():
        W.register(C.data_dir(out, pid), entries)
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
            result["linkage"] = {"_error": f"联动失败：{S.reason_of(exc)}"}
    if not result["ok"]:
        result["error"] = errors[0]["error"]
    return result


def run(argv):
    action, opts, files = _parse(argv)
    if action == "plan":
        return do_plan(opts, files)
    return do_apply(opts)


if __name__ == "__main__":
    S.main(run)
