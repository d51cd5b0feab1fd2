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
from atoms import _case as C
from atoms import _standin as S
from atoms import _steps
from atoms import _tables as T

VALUES = ("party-id", "batch", "court")
BOOLS = ("sync-tables", "set-court")
REPORT_EVERY = 50


def named_batch(opts):
    return _steps.open_batch(C.batch_record(S.need(opts, "batch")))


def sync_tables(opts):
    for flag in ("party-id", "court"):
        if flag in opts:
            raise S.Refusal(f"--sync-tables 不接受 --{flag}")
    ctx = named_batch(opts)
    present = set(C.data_folders(ctx["out"]))
    folders = [f for f in ctx["discovered"] if _steps.party_id(f) in present]
    basis = ctx["record"].get("jurisdiction_basis") or "被告所在地"
    S.say(f"[jurisdiction] 按「{basis}」重新选定 {len(folders)} 个案件的管辖法院（不调 VLM 推导）")
    S.delay()
    chosen = _steps.reselect(ctx, [_steps.case_facts(ctx, f) for f in folders])
    for i, folder in enumerate(folders, 1):
        pid = _steps.party_id(folder)
        S.say(f"  {i}/{len(folders)} {folder} → {chosen[pid]['court']}")
        if i == len(folders) or i % REPORT_EVERY == 0:
            _steps.progress(pid, "jurisdiction_sync", i, len(folders))
    return {"ok": True, "batch": ctx["record"]["name"], "basis": basis, "case_count": len(folders)}


def set_court(opts):
    S.require(opts, ("court",))
    ctx = named_batch(opts)
    pid = S.check_name(S.need(opts, "party-id"), "案件识别码")
    folder = _steps.folder_of(ctx, pid)
    court = opts["court"].strip()
    T.update_table3(ctx["out"], {pid: {"个案指定法院": court}})
    chosen = _steps.reselect(ctx, [_steps.case_facts(ctx, folder)])[pid]
    if court:
        S.say(f"[jurisdiction] {pid} 个案指定：{court}（已回写表3）")
    else:
        S.say(f"[jurisdiction] {pid} 已清除个案指定，回退批次默认：{chosen['court']}")
    _steps.progress(pid, "jurisdiction_set_court", 1, 1)
    return {"ok": True, "party_id": pid, "court": court, "selected_court": chosen["court"]}


def run(argv):
    _, opts = S.parse(argv, values=VALUES, bools=BOOLS)
    if opts.get("sync-tables") and opts.get("set-court"):
        raise S.Refusal("--sync-tables 与 --set-court 不能同时使用")
    if opts.get("sync-tables"):
        return sync_tables(opts)
    if opts.get("set-court"):
        return set_court(opts)
    if "court" in opts:
        raise S.Refusal("--court 只能与 --set-court 一起使用")
    return _steps.run_step("jurisdiction", argv)


if __name__ == "__main__":
    S.main(run)
