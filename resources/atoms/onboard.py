"""Onboarding of a new asset package: profile, batch, trial and report.

    python -m atoms.onboard run --cases-dir D --taizhang X --name N
        [--batch-name B] [--max-rounds n] [--sample-cases n] [--no-code-fix] [--force]

Nothing is written before the last phases, so a stopped run leaves no half
profile or batch behind.
"""
import json
import os

from atoms import _standin as S
from atoms import batch as B

ACTIONS = {
    "run": (
        ("cases-dir", "taizhang", "name", "batch-name", "max-rounds", "sample-cases"),
        ("no-code-fix", "force"),
    )
}
REPORTS = ("合帙", "设计", "接入记录")
NEEDED = ("案件ID", "被告名称", "证件号码", "住址", "逾期本金")


def phase(text):
    S.say(f"[onboard] {text}")
    S.delay()


def profile_path(name):
    return os.path.join(B.profiles_dir(), S.check_name(name, "资产包名") + ".yaml")


def check_clashes(name, batch_name, force):
    if force:
        return
    if os.path.exists(profile_path(name)):
        raise S.Refusal(f"资产包档案已存在：{name}（勾选覆盖后重试，即 --force）")
    try:
        B.find(batch_name)
    except S.Refusal:
        return
    raise S.Refusal(f"批次已存在：{batch_name}（勾选覆盖后重试，即 --force）")


def trial(folders, rows, cmap, sample, rounds, code_fix):
    """(rounds used, successes, sample folders): a sample case passes when the ledger knows it."""
    picked = folders[:sample]
    ledger = S.LedgerIndex(rows, cmap)
    passed = [f for f in picked if ledger.row(f) is not None]
    used = 1
    while len(passed) < len(picked) and used < rounds:
        used += 1
        phase(f"试跑样本案件（第 {used}/{rounds} 轮{'，尝试代码修复' if code_fix else ''}）")
    return used, len(passed), picked


def pending_for(headers, cmap):
    items = []
    if "约定管辖法院" not in cmap:
        items.append(
            {
                "id": "jurisdiction_basis",
                "field": "jurisdiction_basis",
                "问题": "管辖法院按何种依据确定？",
                "理由": "台账中未找到约定管辖列，合同管辖条款需逐案核实",
                "选项": [{"label": "被告所在地"}, {"label": "合同约定"}, {"label": "原告所在地"}],
            }
        )
    if "合同利率" in cmap:
        items.append(
            {
                "id": "interest_basis",
                "问题": "逾期利息按何种口径主张？",
                "理由": f"台账「{cmap['合同利率']}」为合同年利率，合同未单列逾期利率",
                "选项": [{"label": "按合同约定利率"}, {"label": "按 LPR 四倍"}, {"label": "不主张逾期利息"}],
            }
        )
    return items


def profile_text(name, cmap, headers, folders):
    lines = [
        f"# 资产包档案：{name}",
        f"name: {json.dumps(name, ensure_ascii=False)}",
        f"created_at: {json.dumps(S.now_iso())}",
        "column_map:",
    ]
    lines += [
        f"  {json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}" for k, v in cmap.items()
    ] or ["  {}"]
    lines += ["ledger_headers:"] + [f"  - {json.dumps(h, ensure_ascii=False)}" for h in headers]
    lines += [f"case_folders: {len(folders)}"]
    return "\n".join(lines) + "\n"


def report_text(name, batch_name, result, cmap):
    lines = [
        f"# 接入记录：{name}",
        "",
        f"- 时间：{S.now_iso()}",
        f"- 批次：{batch_name}",
        f"- 试跑：{result['trial']['success']}/{result['trial']['total']} 案成功，" f"用 {result['rounds_used']} 轮",
        f"- 台账覆盖：{result['taizhang_coverage']}",
        "",
        "## 列映射",
        "",
    ]
    lines += [f"- {k} ← {v}" for k, v in cmap.items()] or ["- （未识别任何列）"]
    lines += ["", "## 残留项", ""]
    lines += [f"- {S.compact(r)}" for r in result["residual"]] or ["- 无"]
    lines += ["", "## 起草备注", ""] + [f"- {n}" for n in result["notes"]]
    lines += ["", "## 待确认项", ""]
    lines += [f"- {p['问题']}（{p['理由']}）" for p in result["pending_confirms"]] or ["- 无"]
    return "\n".join(lines) + "\n"


def run(argv):
    _, opts = S.parse(argv, actions=ACTIONS)
    cases_dir = os.path.abspath(S.need(opts, "cases-dir"))
    taizhang = os.path.abspath(S.need(opts, "taizhang"))
    name = S.check_new_name(S.need(opts, "name"), "资产包名")
    batch_name = S.check_new_name(opts.get("batch-name") or name, "批次名")
    rounds = max(1, S.count(opts, "max-rounds", 3))
    sample = S.count(opts, "sample-cases", 2)
    code_fix = not opts.get("no-code-fix")
    force = bool(opts.get("force"))
    check_clashes(name, batch_name, force)
    if not os.path.isdir(cases_dir):
        raise S.Refusal(f"案件目录不存在：{cases_dir}")
    if not os.path.isfile(taizhang):
        raise S.Refusal(f"台账文件不存在：{taizhang}")
    S.spawn_grandchild_if_asked()

    phase("扫描资产包")
    folders = S.case_folders(cases_dir)
    S.say(f"发现 {len(folders)} 个案件目录")
    phase("识别台账列")
    headers, rows = S.read_ledger(taizhang)
    cmap = S.column_map(headers)
    S.say(f"台账 {len(rows)} 行，识别 {len(cmap)}/{len(headers)} 列")
    phase("试跑样本案件")
    used, passed, picked = trial(folders, rows, cmap, sample, rounds, code_fix)

    ledger = S.LedgerIndex(rows, cmap)
    unmatched = [f for f in folders if ledger.row(f) is None]
    residual = [{"folder": f, "问题": "台账中找不到对应行"} for f in unmatched]
    residual += [{"field": f, "问题": "台账缺少该列"} for f in NEEDED if f not in cmap]
    notes = ["管辖依据暂按「被告所在地」起草" if "约定管辖法院" not in cmap else "管辖依据按台账约定管辖法院起草"]
    if not code_fix:
        notes.append("已禁用代码修复，未通过的样本仅记录不修复")
    if "合同利率" not in cmap:
        notes.append("台账缺少合同利率，起诉状利率条款留空待补")
    pending = pending_for(headers, cmap)
    result = {
        "ok": not residual and passed == len(picked),
        "batch_name": batch_name,
        "rounds_used": used,
        "trial": {"success": passed, "total": len(picked)},
        "taizhang_coverage": f"识别 {len(cmap)}/{len(headers)} 列；"
        f"{len(folders) - len(unmatched)}/{len(folders)} 个案件目录在台账中有对应行",
        "residual_count": len(residual),
        "residual": residual,
        "notes": notes,
        "pending_confirms": [{k: p[k] for k in B.ITEM_KEYS} for p in pending],
    }

    phase("生成档案与批次")
    S.write_text(profile_path(name), profile_text(name, cmap, headers, folders))
    previous = None
    try:
        previous = B.find(batch_name)
    except S.Refusal:
        pass
    record = B.new_record(
        {
            "name": batch_name,
            "cases_dir": cases_dir,
            "taizhang_path": taizhang,
            "output_dir": previous["output_dir"] if previous else "",
            "column_map": cmap,
            "profile": name,
            "pending_items": pending,
        }
    )
    # The batch taken over keeps its note of the folder made for it.
    made = B.ensure_output(record["output_dir"]) or (previous or {}).get(B.MADE_OUTPUT)
    if made:
        record[B.MADE_OUTPUT] = made
    B.put(record)

    phase("生成接入报告")
    import datetime

    folder = os.path.join(S.ROOT, *REPORTS)
    report = os.path.join(folder, f"{datetime.date.today().isoformat()}-{name}.md")
    S.write_text(report, report_text(name, batch_name, result, cmap))
    result["report_path"] = report
    # Residual items are an outcome, not a failure of the run.
    result["_exit_zero"] = True
    return result


if __name__ == "__main__":
    S.main(run)
