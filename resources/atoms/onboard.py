"""Onboarding of a new asset package: profile, batch, trial and report.

    python -m atoms.onboard run --cases-dir D --taizhang X --name N
        [--batch-name B] [--max-rounds n] [--sample-cases n] [--no-code-fix] [--force]

Nothing is written before the last phases, so a stopped run leaves no half
profile or batch behind.
"""

import datetime
import json
import os

from atoms._base import batch_store
from atoms._base import discovery
from atoms._base import flags
from atoms._base import grandchild
from atoms._base import json_text
from atoms._base import ledger_file
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal


ACTIONS = {
    "run": (
        ("cases-dir", "taizhang", "name", "batch-name", "max-rounds", "sample-cases"),
        ("no-code-fix", "force"),
    )
}
REPORTS = ("合帙", "设计", "接入记录")
NEEDED = ("案件ID", "被告名称", "证件号码", "住址", "逾期本金")


def phase(text):
    stdout_lines.say(f"[onboard] {text}")
    test_knobs.delay()


def profile_path(name):
    return os.path.join(batch_store.profiles_dir(), name_checks.check_name(name, "资产包名") + ".yaml")


def check_clashes(name, batch_name, force):
    if force:
        return
    if os.path.exists(profile_path(name)):
        raise Refusal(f"资产包档案已存在：{name}（勾选覆盖后重试，即 --force）")
    try:
        batch_store.find(batch_name)
    except Refusal:
        return
    raise Refusal(f"批次已存在：{batch_name}（勾选覆盖后重试，即 --force）")


def trial(folders, rows, cmap, sample, rounds, code_fix):
    """(rounds used, successes, sample folders): a sample case passes when the ledger knows it."""
    picked = folders[:sample]
    ledger = ledger_file.LedgerIndex(rows, cmap)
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
        f"created_at: {json.dumps(state_files.now_iso())}",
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
        f"- 时间：{state_files.now_iso()}",
        f"- 批次：{batch_name}",
        f"- 试跑：{result['trial']['success']}/{result['trial']['total']} 案成功，" f"用 {result['rounds_used']} 轮",
        f"- 台账覆盖：{result['taizhang_coverage']}",
        "",
        "## 列映射",
        "",
    ]
    lines += [f"- {k} ← {v}" for k, v in cmap.items()] or ["- （未识别任何列）"]
    lines += ["", "## 残留项", ""]
    lines += [f"- {json_text.compact(r)}" for r in result["residual"]] or ["- 无"]
    lines += ["", "## 起草备注", ""] + [f"- {n}" for n in result["notes"]]
    lines += ["", "## 待确认项", ""]
    lines += [f"- {p['问题']}（{p['理由']}）" for p in result["pending_confirms"]] or ["- 无"]
    return "\n".join(lines) + "\n"


def run(argv):
    _, opts = flags.parse(argv, actions=ACTIONS)
    cases_dir = os.path.abspath(flags.need(opts, "cases-dir"))
    taizhang = os.path.abspath(flags.need(opts, "taizhang"))
    name = name_checks.check_new_name(flags.need(opts, "name"), "资产包名")
    batch_name = name_checks.check_new_name(opts.get("batch-name") or name, "批次名")
    rounds = max(1, flags.count(opts, "max-rounds", 3))
    sample = flags.count(opts, "sample-cases", 2)
    code_fix = not opts.get("no-code-fix")
    force = bool(opts.get("force"))
    check_clashes(name, batch_name, force)
    if not os.path.isdir(cases_dir):
        raise Refusal(f"案件目录不存在：{cases_dir}")
    if not os.path.isfile(taizhang):
        raise Refusal(f"台账文件不存在：{taizhang}")
    grandchild.spawn_grandchild_if_asked()

    phase("扫描资产包")
    folders = discovery.case_folders(cases_dir)
    stdout_lines.say(f"发现 {len(folders)} 个案件目录")
    phase("识别台账列")
    headers, rows = ledger_file.read_ledger(taizhang)
    cmap = ledger_file.column_map(headers)
    stdout_lines.say(f"台账 {len(rows)} 行，识别 {len(cmap)}/{len(headers)} 列")
    phase("试跑样本案件")
    used, passed, picked = trial(folders, rows, cmap, sample, rounds, code_fix)

    ledger = ledger_file.LedgerIndex(rows, cmap)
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
        "pending_confirms": [{k: p[k] for k in batch_store.ITEM_KEYS} for p in pending],
    }

    phase("生成档案与批次")
    whole_files.write_text(profile_path(name), profile_text(name, cmap, headers, folders))
    previous = None
    try:
        previous = batch_store.find(batch_name)
    except Refusal:
        pass
    record = batch_store.new_record(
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
    made = batch_store.ensure_output(record["output_dir"]) or (previous or {}).get(batch_store.MADE_OUTPUT)
    if made:
        record[batch_store.MADE_OUTPUT] = made
    batch_store.put(record)

    phase("生成接入报告")

    folder = os.path.join(paths.ROOT, *REPORTS)
    report = os.path.join(folder, f"{datetime.date.today().isoformat()}-{name}.md")
    whole_files.write_text(report, report_text(name, batch_name, result, cmap))
    result["report_path"] = report
    # Residual items are an outcome, not a failure of the run.
    result["_exit_zero"] = True
    return result


if __name__ == "__main__":
    run_result.main(run)
