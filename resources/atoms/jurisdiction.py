"""The court of a case: analysis, re-selection for a whole batch, a court set by hand.

    python -m atoms.jurisdiction --party-id X [--batch B]
    python -m atoms.jurisdiction --sync-tables [--batch B]
    python -m atoms.jurisdiction --set-court --batch B --party-id X --court C

The analysis writes files/<id>/jurisdiction.json and the court into table 3
(tables/case.json). --sync-tables chooses every case's court again by the
batch's jurisdiction basis (no model derivation), into table 3 and the
`selection` of each jurisdiction.json; answers `case_count`. --set-court keeps
C as the case's own court (an empty C removes it, so the batch's choice applies
again), which wins over every basis; answers `court`.
"""

from atoms._base import case_store
from atoms._base import flags
from atoms._base import name_checks
from atoms._base import run_result
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base.refusal import Refusal
from atoms._steps import steps as case_steps
from atoms._tables import batch_facts
from atoms._tables import table_data


VALUES = ("party-id", "batch", "court")
BOOLS = ("sync-tables", "set-court")
REPORT_EVERY = 50


def named_batch(opts):
    return case_steps.open_batch(case_store.batch_record(flags.need(opts, "batch")))


def sync_tables(opts):
    for flag in ("party-id", "court"):
        if flag in opts:
            raise Refusal(f"--sync-tables 不接受 --{flag}")
    ctx = named_batch(opts)
    present = set(case_store.data_folders(ctx["out"]))
    folders = [f for f in ctx["discovered"] if batch_facts.party_id(f) in present]
    basis = ctx["record"].get("jurisdiction_basis") or "被告所在地"
    stdout_lines.say(f"[jurisdiction] 按「{basis}」重新选定 {len(folders)} 个案件的管辖法院（不调 VLM 推导）")
    test_knobs.delay()
    chosen = case_steps.reselect(ctx, [batch_facts.case_facts(ctx, f) for f in folders])
    for i, folder in enumerate(folders, 1):
        pid = batch_facts.party_id(folder)
        stdout_lines.say(f"  {i}/{len(folders)} {folder} → {chosen[pid]['court']}")
        if i == len(folders) or i % REPORT_EVERY == 0:
            case_steps.progress(pid, "jurisdiction_sync", i, len(folders))
    return {"ok": True, "batch": ctx["record"]["name"], "basis": basis, "case_count": len(folders)}


def set_court(opts):
    flags.require(opts, ("court",))
    ctx = named_batch(opts)
    pid = name_checks.check_name(flags.need(opts, "party-id"), "案件识别码")
    folder = batch_facts.folder_of(ctx, pid)
    court = opts["court"].strip()
    table_data.update_table3(ctx["out"], {pid: {"个案指定法院": court}})
    chosen = case_steps.reselect(ctx, [batch_facts.case_facts(ctx, folder)])[pid]
    if court:
        stdout_lines.say(f"[jurisdiction] {pid} 个案指定：{court}（已回写表3）")
    else:
        stdout_lines.say(f"[jurisdiction] {pid} 已清除个案指定，回退批次默认：{chosen['court']}")
    case_steps.progress(pid, "jurisdiction_set_court", 1, 1)
    return {"ok": True, "party_id": pid, "court": court, "selected_court": chosen["court"]}


def run(argv):
    _, opts = flags.parse(argv, values=VALUES, bools=BOOLS)
    if opts.get("sync-tables") and opts.get("set-court"):
        raise Refusal("--sync-tables 与 --set-court 不能同时使用")
    if opts.get("sync-tables"):
        return sync_tables(opts)
    if opts.get("set-court"):
        return set_court(opts)
    if "court" in opts:
        raise Refusal("--court 只能与 --set-court 一起使用")
    return case_steps.run_step("jurisdiction", argv)


if __name__ == "__main__":
    run_result.main(run)
