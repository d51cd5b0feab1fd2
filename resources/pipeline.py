"""Whole-batch runs over the case folders of one batch.

    python -m pipeline --batch B [--start STEP] [--limit N] [--only-folder F]
                       [--end STEP] [--folders-json JSON] [--resume]

Prints PROGRESS / CASE_DONE / PAUSED / RESUMED lines, keeps the run record in
<output>/.pipeline/run.json (see RunRecord for when it is written) and ends
with one RESULT line.
"""
import contextlib
import json
import os
import time

from atoms._base import case_store
from atoms._base import causes
from atoms._base import flags
from atoms._base import grandchild
from atoms._base import json_text
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._steps import steps as case_steps
from atoms._steps.steps import STEPS
from atoms._tables import batch_facts
from atoms._tables import table_data
from atoms._tables.batch_facts import party_id


VALUES = ("batch", "start", "limit", "only-folder", "end", "folders-json")
BOOLS = ("resume",)
SAMPLE_SIZE = 5


# ---------------------------------------------------------------- selection


def select_steps(opts):
    start = opts.get("start") or STEPS[0]
    end = opts.get("end") or STEPS[-1]
    for step in (start, end):
        if step not in STEPS:
            raise Refusal(f"未知步骤：{step}（可用：{', '.join(STEPS)}）")
    first, last = STEPS.index(start), STEPS.index(end)
    if first > last:
        raise Refusal(f"起始步骤 {start} 在结束步骤 {end} 之后")
    return STEPS[first : last + 1]


def select_cases(opts, discovered, previous):
    """(mode, folders) of this run, in the order they will be processed.

    --only-folder and --folders-json name the cases outright (both: the ones in
    both); with --resume they narrow the unfinished cases of the record.
    """
    named = None
    if "only-folder" in opts:
        named = [opts["only-folder"]]
    if "folders-json" in opts:
        try:
            wanted = json.loads(opts["folders-json"])
        except ValueError as exc:
            raise Refusal(f"folders_json 解析失败: {exc}")
        if not isinstance(wanted, list) or not all(isinstance(f, str) for f in wanted):
            raise Refusal("folders_json 解析失败: 须为字符串数组")
        wanted = list(dict.fromkeys(wanted))
        named = wanted if named is None else [f for f in named if f in wanted]
    if opts.get("resume"):
        if not isinstance(previous, dict) or not isinstance(previous.get("cases"), dict):
            raise Refusal("没有可续跑的运行记录")
        mode = "resume"
        folders = [
            f
            for f, c in previous["cases"].items()
            if not (isinstance(c, dict) and c.get("status") == "ok") and (named is None or f in named)
        ]
    elif named is not None:
        mode = "single" if "only-folder" in opts and "folders-json" not in opts else "selected"
        folders = named
    else:
        mode, folders = "full", list(discovered)
    if "limit" in opts:
        folders = folders[: flags.count(opts, "limit", 0)]
        mode = "limit" if mode == "full" else mode
    return mode, folders


# ---------------------------------------------------------------- run record


class RunRecord:
    """The run record, kept whole in memory and rewritten whole (a new file
    that takes the name) at most every SAVE_INTERVAL_S, at every pause and at
    the end. A kill loses at most the changes of the last interval: those
    cases are not "ok" in the file, so a resumed run takes them again.

    A write that takes long (a record of many thousands of cases) spaces the
    next one further, so writing stays a small part of the run.
    """

    SAVE_INTERVAL_S = 0.25
    # At most this share of the run goes into writing the record.
    SAVE_SHARE = 0.05

    def __init__(self, out, batch, mode, steps, folders, previous, before_save=None):
        self.path = os.path.join(out, ".pipeline", "run.json")
        self.before_save = before_save
        cases = {}
        if mode == "resume":
            cases = {f: dict(c) for f, c in previous["cases"].items() if isinstance(c, dict)}
        for folder in folders:
            cases[folder] = {"status": "pending"}
        self.data = {
            "status": "running",
            "mode": mode,
            "batch": batch,
            "started_at": state_files.now_iso(),
            "steps": list(steps),
            "totals": {},
            "cases": cases,
            "error_groups": [],
        }
        self.dirty = True
        self.next_save = 0.0

    def case(self, folder, **fields):
        self.data["cases"][folder] = fields
        self.dirty = True
        if time.monotonic() >= self.next_save:
            self.save()

    def finish(self):
        self.data["status"] = "finished"
        self.data["finished_at"] = state_files.now_iso()
        self.save()

    def save_pending(self):
        """Write what changed since the last write, whatever the time (before a pause)."""
        if self.dirty:
            self.save()

    def save(self):
        if self.before_save:
            self.before_save()
        started = time.monotonic()
        cases = self.data["cases"].values()
        ok = sum(1 for c in cases if c.get("status") == "ok")
        failed = sum(1 for c in cases if c.get("status") == "failed")
        self.data["totals"] = {
            "ok": ok,
            "total": len(cases),
            "pending": len(cases) - ok - failed,
            "failed": failed,
        }
        self.data["error_groups"] = error_groups(self.data["cases"])
        # Compact: the record holds every case of the run and is written often.
        whole_files.write_text(self.path, json_text.compact(self.data) + "\n")
        now = time.monotonic()
        self.dirty = False
        self.next_save = now + max(self.SAVE_INTERVAL_S, (now - started) / self.SAVE_SHARE)


def error_groups(cases):
    groups = {}
    for folder, case in cases.items():
        if case.get("status") == "failed":
            key = (case.get("step", ""), case.get("error", ""))
            groups.setdefault(key, []).append(folder)
    return [
        {"step": step, "count": len(folders), "error": error, "folders_sample": folders[:SAMPLE_SIZE]}
        for (step, error), folders in groups.items()
    ]


# ---------------------------------------------------------------- pausing


def wait_if_paused(out, before=None):
    """Wait while the pause flag stands; `before()` runs once the pause begins."""
    flag = os.path.join(out, ".pipeline.pause")
    if not os.path.exists(flag):
        return
    if before:
        before()
    stdout_lines.say("PAUSED")
    while os.path.exists(flag):
        time.sleep(0.1)
    stdout_lines.say("RESUMED")


def hold_if_asked():
    """Wait while the file STANDIN_PIPELINE_HOLD names exists, so a test can
    keep a run going between two cases for as long as it needs."""
    hold = os.environ.get("STANDIN_PIPELINE_HOLD", "")
    while hold and os.path.exists(hold):
        time.sleep(0.1)


# ---------------------------------------------------------------- run


def process(ctx, folder, i, n, steps, fail_at):
    """Take one case through `steps`; (failed step, error) or None."""
    problem = batch_facts.folder_problem(ctx, folder)
    if problem:
        return steps[0], problem
    try:
        facts = case_steps.step_facts(ctx, folder)
    except Refusal as refusal:
        return steps[0], str(refusal)
    for step in steps:
        wait_if_paused(ctx["out"], ctx["before_pause"])
        stdout_lines.marker("PROGRESS", {"current": i, "total": n, "folder": folder, "step": step})
        test_knobs.delay()
        if fail_at == step:
            return step, f"模拟失败：{step} 步骤处理出错"
        try:
            case_steps.WRITERS[step](ctx, facts)
        except Refusal as refusal:
            return step, str(refusal)
        except OSError as exc:
            return step, causes.os_failure(exc)
        except Exception as exc:
            return step, f"{type(exc).__name__}: {exc}"
    return None


def run_cases(ctx, run_record, folders, steps):
    """Each case through `steps`, in order; (successes, failures)."""
    failures = case_steps.planned_failures(steps[0])
    success = failed = 0
    for i, folder in enumerate(folders, 1):
        wait_if_paused(ctx["out"], run_record.save_pending)
        run_record.case(folder, status="running", party_id=party_id(folder))
        outcome = process(ctx, folder, i, len(folders), steps, failures.get(folder))
        done = {"folder": folder, "ok": outcome is None, "party_id": party_id(folder)}
        if outcome is None:
            success += 1
            run_record.case(folder, status="ok", party_id=party_id(folder))
        else:
            failed += 1
            step, error = outcome
            done.update(step=step, error=error)
            run_record.case(folder, status="failed", party_id=party_id(folder), step=step, error=error)
        stdout_lines.marker("CASE_DONE", done)
        hold_if_asked()
    return success, failed


def run(argv):
    _, opts = flags.parse(argv, values=VALUES, bools=BOOLS)
    record = case_store.batch_record(flags.need(opts, "batch"))
    steps = select_steps(opts)
    ctx = case_steps.open_batch(record)
    out = ctx["out"]
    previous = (
        whole_files.read_json(os.path.join(out, ".pipeline", "run.json"), None)
        if opts.get("resume")
        else None
    )
    mode, folders = select_cases(opts, ctx["discovered"], previous)
    for sub in ("files", "民事起诉状", "证据目录", ".pipeline", "log"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    grandchild.spawn_grandchild_if_asked()
    stdout_lines.say(f"批次 {record['name']}：{len(folders)} 个案件，步骤 {steps[0]} → {steps[-1]}（{mode}）")
    # Table 3 is written with the run record, before it: a case the record
    # calls finished has its court row written too.
    ctx["table3"] = table_data.Table3(out, deferred=True)
    run_record = RunRecord(
        out, record["name"], mode, steps, folders, previous, before_save=ctx["table3"].flush
    )
    ctx["before_pause"] = run_record.save_pending
    run_record.save()
    try:
        success, failed = run_cases(ctx, run_record, folders, steps)
    except BaseException:
        # An error of the run itself (its output closed, a write refused):
        # what was finished before it is kept where the record can say so.
        with contextlib.suppress(Exception):
            run_record.save_pending()
        raise
    run_record.finish()
    return {
        "ok": True,
        "total": len(folders),
        "success": success,
        "failed": failed,
        "error_groups": run_record.data["error_groups"],
        "mode": mode,
    }


if __name__ == "__main__":
    run_result.main(run)
