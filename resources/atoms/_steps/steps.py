"""The per-case processing steps, shared by the pipeline and the step modules.

Each step reads the case's own material (its case folder) and ledger row and
writes into the batch output folder what the application reads back:

    extract       files/<id>/basic.json
    ocr           files/<id>/index.json (+ the material files, copied in
                  under the names the 改名 rules give them)
    jurisdiction  files/<id>/jurisdiction.json, the court in tables/case.json
    complaint     民事起诉状/民事起诉状-<id>.docx
    evidence_dir  证据目录/证据目录-<id>.pdf (+ .docx)
    checks        files/<id>/checks.json
    storyline     files/<id>/storyline.md

`run_step(step, argv)` is the whole of a step module.
"""
import os
import re

from atoms._base import amounts
from atoms._base import case_store
from atoms._base import discovery
from atoms._base import docx_writer
from atoms._base import flags
from atoms._base import name_checks
from atoms._base import pdf_files
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._documents import rules as doc_rules
from atoms._steps import user_parts
from atoms._tables import batch_facts
from atoms._tables import table_data
from atoms._tables.batch_facts import (
    CATEGORIES,
    PLAINTIFF,
    batch_for,
    case_facts,
    check_folder,
    folder_of,
    party_id,
)


STEPS = ("extract", "ocr", "jurisdiction", "complaint", "evidence_dir", "checks")


def open_batch(record):
    """The batch's context, with table 3 as a step run reads and writes it
    (a whole-batch run replaces it with one that writes in batches)."""
    ctx = batch_facts.open_batch(record)
    ctx["table3"] = table_data.Table3(ctx["out"])
    return ctx


def court_of(address):
    """(province, basic court) of an address, or ("", "") when it cannot tell."""
    m = re.match(r"(北京市|上海市|天津市|重庆市)(.+?[区县])", address)
    if m:
        return m.group(1), m.group(1) + m.group(2) + "人民法院"
    m = re.match(r"(.+?(?:省|自治区))(.+?市)(.+?[区县市])", address)
    if m:
        return m.group(1), m.group(2) + m.group(3) + "人民法院"
    return "", ""


def province_of(court):
    """The province a court's name starts with, or "" when it names none."""
    m = re.match(r"(北京|上海|天津|重庆)", court)
    if m:
        return m.group(1) + "市"
    m = re.match(r"(.{2,}?(?:省|自治区))", court)
    return m.group(1) if m else ""


def has(materials, category):
    return any(m.get("类别") == category for m in materials)


def case_dir(ctx, facts):
    """The case's data folder, made when missing; a link there (or above it)
    must not lead out of the output folder, since the steps write into it."""
    path = case_store.data_dir(ctx["out"], facts["案件识别码"])
    case_store.contained(ctx["out"], path)
    os.makedirs(path, exist_ok=True)
    return path


def registered_materials(ctx, facts):
    """The case's materials as its index registers them, else as its folder holds them."""
    index = case_store.read_case_json(ctx["out"], facts["案件识别码"], "index.json")
    listed = index.get("材料") if isinstance(index, dict) else None
    if isinstance(listed, list) and all(isinstance(m, dict) for m in listed):
        purposes = {cat: why for _key, cat, why in CATEGORIES}
        return [{**m, "证明目的": m.get("证明目的") or purposes.get(m.get("类别"), "证明案件相关事实")} for m in listed]
    return facts["材料"]


# ---------------------------------------------------------------- parties


def ledger_parties(facts):
    return {
        "原告": [
            {
                "类型": "法人",
                "名称": facts["原告名称"],
                "证件号": "",
                "地址": PLAINTIFF["地址"],
                "法人姓名": PLAINTIFF["法人姓名"],
                "法人身份证号": "",
                "法人职位": PLAINTIFF["法人职位"],
                "法人电话": "",
            }
        ],
        "被告": [
            {"类型": "自然人", "名称": facts["被告名称"], "证件号": facts["证件号码"], "电话": facts["联系电话"], "地址": facts["住址"]}
        ],
        "代理人": [],
    }


def parties(ctx, facts):
    """The parties of the case: as saved with the case, else from the ledger."""
    return table_data.stored_parties(ctx["out"], facts["案件识别码"]) or ledger_parties(facts)


# ---------------------------------------------------------------- courts


def own_court(ctx, pid, courts=None):
    """The court set for the case by hand; `courts` is table 3 when already read."""
    row = ctx["table3"].row(pid) if courts is None else courts.get(pid)
    return case_store.text_of(row.get("个案指定法院")) if isinstance(row, dict) else ""


def selection(ctx, facts, own=None):
    """The court of the case by the batch's basis; a court set for the case
    (`own`, read from table 3 when not given) wins."""
    record = ctx["record"]
    basis = record.get("jurisdiction_basis") or "被告所在地"
    province, court = court_of(facts["住址"])
    flags, fallback, reason, source = [], False, "", "台账住址"
    if basis == "原告所在地":
        province, court = court_of(PLAINTIFF["地址"])
        source = "原告住所地"
    elif basis == "合同约定":
        if facts["约定管辖法院"]:
            court, source = facts["约定管辖法院"], "台账约定管辖"
            province = province_of(court)
        else:
            fallback, reason = True, "台账未载明约定管辖法院，回退被告住所地"
    elif basis == "人工指定":
        court, source = record.get("jurisdiction_court") or "", "批次默认法院"
        province = province_of(court)
    if own is None:
        own = own_court(ctx, facts["案件识别码"])
    if own:
        court, source, fallback, reason = own, "个案指定", False, ""
        province = province_of(own)
    if court and facts["法院省份"] and province and facts["法院省份"] != province:
        flags.append("台账冲突")
    if not court:
        court, flags = "待确认", flags + ["待确认"]
    return {
        "basis": basis,
        "court": court,
        "province": province,
        "court_name": "" if court == "待确认" else court,
        "source": source,
        "flags": flags,
        "fallback": fallback,
        "fallback_reason": reason,
        "reasoning": f"按「{basis}」确定管辖：被告住址 {facts['住址'] or '未知'}",
        "warnings": [] if facts["住址"] else ["台账缺少被告住址"],
    }


def court_row(chosen, own):
    """Table 3's court columns; an undecided court is not written."""
    return {
        "管辖依据": chosen["basis"],
        "个案指定法院": own,
        "管辖法院": "" if chosen["court"] == "待确认" else chosen["court"],
        "法院省份": chosen["province"],
        "选院来源": chosen["source"],
    }


def reselect(ctx, all_facts):
    """Choose the cases' courts again, into table 3 and into the `selection` of
    each jurisdiction.json that exists; {party_id: selection}."""
    chosen, rows = {}, {}
    courts = table_data.table3(ctx["out"])
    for facts in all_facts:
        pid = facts["案件识别码"]
        own = own_court(ctx, pid, courts)
        chosen[pid] = selection(ctx, facts, own)
        rows[pid] = court_row(chosen[pid], own)
        data = case_store.read_case_json(ctx["out"], pid, "jurisdiction.json")
        if isinstance(data, dict):
            data["selection"] = chosen[pid]
            whole_files.write_json(os.path.join(case_dir(ctx, facts), "jurisdiction.json"), data)
    table_data.update_table3(ctx["out"], rows)
    return chosen


# ---------------------------------------------------------------- steps


def step_extract(ctx, facts):
    basic = {
        k: facts[k]
        for k in (
            "案件识别码",
            "被告名称",
            "证件号码",
            "联系电话",
            "住址",
            "合同编号",
            "借款日期",
            "借款金额",
            "逾期本金",
            "逾期利息",
            "合同利率",
            "原告名称",
            "案件目录",
            "法院省份",
        )
    }
    whole_files.write_json(os.path.join(case_dir(ctx, facts), "basic.json"), basic)


def step_ocr(ctx, facts):
    folder = case_dir(ctx, facts)
    pid = facts["案件识别码"]
    earlier = case_store.read_case_json(ctx["out"], pid, "index.json")
    rules = doc_rules.rules_for(ctx["record"]["name"], "material", pid)
    layout = user_parts.laid_out(facts["材料"], earlier, folder, rules)
    for source, name in layout.copies:
        # Into a new file that takes the name: a link already standing there
        # is replaced, never written through.
        whole_files.copy_whole(os.path.join(facts["path"], source), os.path.join(folder, name), new=False)
    for name in layout.kept_out:
        stdout_lines.say(f"[ocr] 未复制 {name}：本案已由放入案件的文件占用或替换")
    for name in user_parts.stale_copies(layout, earlier, folder, facts["path"]):
        os.unlink(os.path.join(folder, name))
    fresh = {
        "案件识别码": pid,
        "被告名称": facts["被告名称"],
        "案件目录": facts["案件目录"],
        "当事人": ledger_parties(facts),
        "借款": {k: facts[k] for k in ("合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率")},
        "材料": layout.entries,
        "识别时间": state_files.now_iso(),
    }
    # Under the lock the parties editor and the upload flags write the index
    # with: a mark set while the split runs is not lost.
    with state_files.locked():
        earlier = case_store.read_case_json(ctx["out"], facts["案件识别码"], "index.json")
        stored = table_data.stored_parties(ctx["out"], facts["案件识别码"])
        index = user_parts.carried_over(fresh, earlier, stored, folder)
        whole_files.write_json(os.path.join(folder, "index.json"), index)


def step_jurisdiction(ctx, facts):
    pid = facts["案件识别码"]
    own = own_court(ctx, pid)
    chosen = selection(ctx, facts, own)
    points = (
        ("defendant_domicile", "被告住所地", court_of(facts["住址"])[1]),
        ("plaintiff_domicile", "原告住所地", court_of(PLAINTIFF["地址"])[1]),
        ("contract_agreement", "合同约定管辖", facts["约定管辖法院"]),
        ("contract_performance", "合同履行地", court_of(PLAINTIFF["地址"])[1]),
        ("contract_signing", "合同签订地", ""),
        ("online_platform", "网络平台所在地", ""),
        ("guarantor_domicile", "担保人住所地", ""),
        ("manual", "人工指定", ctx["record"].get("jurisdiction_court", "")),
    )
    connections = [
        {
            "key": key,
            "label": label,
            "applicable": bool(court),
            "court": court,
            "conclusion": f"可由{court}管辖" if court else "不适用",
            "source_file": "台账",
            "source_excerpt": facts["住址"] if key == points[0][0] else "",
            "clauses": [],
        }
        for key, label, court in points
    ]
    data = {
        "selection": chosen,
        "connections": connections,
        "analysis": f"本案为{table_data.CAUSE}，被告住所地为{facts['住址'] or '未知'}；"
        f"依{chosen['basis']}原则，建议由{chosen['court']}管辖。",
        "strategy": "批量立案时按网上立案平台提交。",
    }
    whole_files.write_json(os.path.join(case_dir(ctx, facts), "jurisdiction.json"), data)
    ctx["table3"].update({pid: court_row(chosen, own)})


def _party_lines(people):
    plaintiffs = table_data.entries(people, "原告")
    lines = []
    for p in plaintiffs:
        name = case_store.text_of(p.get("名称"))
        if p.get("类型") == "自然人":
            lines.append(
                f"原告：{name}，身份证号{case_store.text_of(p.get('证件号')) or '（待补）'}，"
                f"住{case_store.text_of(p.get('地址')) or '（待补）'}。"
            )
        else:
            lines.append(f"原告：{name}，住所地{case_store.text_of(p.get('地址')) or '（待补）'}。")
            if p.get("法人姓名"):
                lines.append(
                    f"法定代表人：{case_store.text_of(p.get('法人姓名'))}，{case_store.text_of(p.get('法人职位'))}。"
                )
    for a in table_data.entries(people, "代理人"):
        who = a.get("被代理人") if isinstance(a.get("被代理人"), list) else []
        lines.append(
            f"委托诉讼代理人：{case_store.text_of(a.get('姓名'))}，{case_store.text_of(a.get('类型'))}，"
            f"电话{case_store.text_of(a.get('电话')) or '（待补）'}"
            + (f"（代理{case_store.text_of(who)}）" if who else "")
            + "。"
        )
    for d in table_data.entries(people, "被告"):
        name = case_store.text_of(d.get("名称"))
        if d.get("类型") == "法人":
            lines.append(f"被告：{name}，住所地{case_store.text_of(d.get('地址')) or '（待补）'}。")
        else:
            lines.append(
                f"被告：{name}，身份证号{case_store.text_of(d.get('证件号')) or '（待补）'}，"
                f"住{case_store.text_of(d.get('地址')) or '（待补）'}，"
                f"电话{case_store.text_of(d.get('电话')) or '（待补）'}。"
            )
    return lines


def main_plaintiff(people, facts):
    return case_store.text_of((table_data.entries(people, "原告") or [{}])[0].get("名称")) or facts["原告名称"]


def step_complaint(ctx, facts):
    court = selection(ctx, facts)["court"]
    interest = ctx["record"].get("confirmed", {}).get("interest_basis", {}).get("选择", "按合同约定利率")
    people = parties(ctx, facts)
    paragraphs = _party_lines(people) + [
        "诉讼请求：",
        f"一、判令被告偿还借款本金{amounts.yuan_text(facts['逾期本金'])}；",
        f"二、判令被告支付截至起诉之日的利息{amounts.yuan_text(facts['逾期利息'])}（{interest}计算）；",
        "三、本案诉讼费用由被告承担。",
        "事实与理由：",
        f"{facts['借款日期'] or '（待补）'}，原被告签订编号为{facts['合同编号'] or '（待补）'}的借款合同，"
        f"原告依约向被告发放借款{amounts.yuan_text(facts['借款金额'])}，年利率{facts['合同利率'] or '（待补）'}。"
        "被告未按约还款，经催收仍未清偿，故诉至贵院。",
        "此致",
        court,
        f"具状人：{main_plaintiff(people, facts)}",
        state_files.now_iso()[:10],
    ]

    paragraphs = doc_rules.complaint_paragraphs(ctx["record"]["name"], facts["案件识别码"], paragraphs)
    name = f"民事起诉状-{facts['案件识别码']}.docx"
    docx_writer.write_docx(os.path.join(ctx["out"], case_store.COMPLAINTS, name), "民事起诉状", paragraphs)


def step_evidence_dir(ctx, facts):
    entries, _excluded = doc_rules.catalogue_rows(
        ctx["record"]["name"], facts["案件识别码"], doc_rules.catalogue_order(registered_materials(ctx, facts))
    )
    rows = [
        f"{r['序号']}. {r['_m'].get('类别', '其他材料')}（{r['文件名']}"
        + (f"：{'、'.join(r['成员'])}" if r.get("成员") else "")
        + f"，{r['_m'].get('页数', 1)}页）：{r['证明事项']}"
        for r in entries
    ] or ["（案件目录中没有材料文件）"]
    title = f"证据目录（{facts['被告名称']}）"
    base = os.path.join(ctx["out"], case_store.CATALOGUES, f"证据目录-{facts['案件识别码']}")
    pdf_files.write_pdf(base + ".pdf", title, rows)
    docx_writer.write_docx(base + ".docx", title, rows)


def checks_of(ctx, facts):
    materials = registered_materials(ctx, facts)
    groups = []
    for group, required, optional in (
        ("身份材料", ["身份证明"], []),
        ("合同材料", ["借款合同"], []),
        ("履行材料", ["还款流水"], ["催收记录", "逾期查询单"]),
    ):
        missing = [c for c in required if not has(materials, c)]
        missing_opt = [c for c in optional if not has(materials, c)]
        groups.append(
            {
                "name": group,
                "status": "fail" if missing else "warn" if missing_opt else "ok",
                "present": [c for c in required + optional if has(materials, c)],
                "missing_required": missing,
                "missing_optional": missing_opt,
            }
        )
    items = [
        {
            "check": "台账匹配",
            "status": "ok" if facts["台账匹配"] else "fail",
            "detail": "案件目录已在台账中找到对应行" if facts["台账匹配"] else "台账中找不到该案件",
        },
        {
            "check": "证件号码",
            "status": "ok" if re.fullmatch(r"\d{17}[\dXx]", facts["证件号码"]) else "warn",
            "detail": facts["证件号码"] or "台账缺少证件号码",
        },
    ]
    pid = facts["案件识别码"]
    has_complaint = ctx["complaints"].has(pid)
    precheck = items + [
        {
            "check": "起诉状",
            "status": "ok" if has_complaint else "fail",
            "detail": "已生成" if has_complaint else "尚未生成起诉状",
        }
    ]
    worst = (
        "fail"
        if any(g["status"] == "fail" for g in groups + items)
        else "warn"
        if any(g["status"] == "warn" for g in groups + items)
        else "ok"
    )
    sealed = has(materials, "逾期查询单")
    return {
        "seal": {
            "status": "yes" if sealed else "no_file",
            "details": ["逾期还款查询单已加盖公章"] if sealed else ["未找到逾期还款查询单"],
        },
        "rate": {
            "ok": bool(facts["合同利率"]),
            "paras": [f"年利率{facts['合同利率']}" if facts["合同利率"] else "诉讼请求中的利率未填写"],
        },
        "litigation": {
            "is_litigation": True,
            "status": worst,
            "reason": "借款逾期且经催收未还，符合起诉条件",
            "completeness": {"groups": groups},
            "correctness": {"items": items},
        },
        "precheck": {
            "status": "ok" if all(i["status"] != "fail" for i in precheck) else "missing",
            "items": precheck,
        },
        "checked_at": state_files.now_iso(),
    }


def step_checks(ctx, facts):
    whole_files.write_json(os.path.join(case_dir(ctx, facts), "checks.json"), checks_of(ctx, facts))


def step_storyline(ctx, facts):
    checks = case_store.read_case_json(ctx["out"], facts["案件识别码"], "checks.json")
    litigation = checks.get("litigation") if isinstance(checks, dict) else None
    verdict = litigation.get("status") if isinstance(litigation, dict) else None
    plaintiff = main_plaintiff(parties(ctx, facts), facts)
    lines = [
        f"# 案件故事线：{facts['被告名称'] or facts['案件识别码']}",
        "",
        "## 借款",
        f"- {facts['借款日期'] or '某日'}，被告向**{plaintiff}**借款 "
        f"{amounts.yuan_text(facts['借款金额'])}，合同编号 {facts['合同编号'] or '未知'}。",
        "",
        "## 逾期",
        f"- 尚欠本金 **{amounts.yuan_text(facts['逾期本金'])}**，利息 {amounts.yuan_text(facts['逾期利息'])}。",
        "",
        "## 材料",
    ]
    lines += [
        f"- {m.get('类别', '其他材料')}：{m.get('文件') or m.get('文件名')}" for m in registered_materials(ctx, facts)
    ] or ["- （无材料）"]
    verdict = {"ok": "通过", "warn": "通过（有提示项）", "fail": "未通过", None: "尚未质检"}.get(verdict, verdict)
    lines += ["", "## 结论", f"- 质检结论：{verdict}。"]
    whole_files.write_text(os.path.join(case_dir(ctx, facts), "storyline.md"), "\n".join(lines) + "\n")


WRITERS = {
    "extract": step_extract,
    "ocr": step_ocr,
    "jurisdiction": step_jurisdiction,
    "complaint": step_complaint,
    "evidence_dir": step_evidence_dir,
    "checks": step_checks,
    "storyline": step_storyline,
}
LABELS = {
    "extract": "提取基本信息",
    "ocr": "拆分识别材料",
    "jurisdiction": "管辖分析",
    "complaint": "生成民事起诉状",
    "evidence_dir": "生成证据目录",
    "checks": "质检",
    "storyline": "生成故事线",
}


def planned_failures(first_step):
    """{folder: step} from STANDIN_FAIL_FOLDERS ("a,b@ocr": b fails at ocr)."""
    plan = {}
    for entry in os.environ.get("STANDIN_FAIL_FOLDERS", "").split(","):
        if not entry:
            continue
        folder, _, step = entry.rpartition("@")
        if not folder or step not in WRITERS:
            folder, step = entry, first_step
        plan[folder] = step
    return plan


def step_facts(ctx, folder):
    """The facts of a case about to take its steps; refused while a file in
    its folder has a name that is not UTF-8, which no step could register,
    copy or name in a document."""
    facts = case_facts(ctx, folder)
    if facts["undecodable_files"]:
        raise Refusal(discovery.NOT_UTF8_FILE.format(facts["undecodable_files"][0]))
    return facts


# ---------------------------------------------------------------- step modules

FLAGS = {"extract": ("folder", "batch"), "ocr": ("folder", "party-id", "batch")}


def progress(pid, step, current, total, **extra):
    stdout_lines.marker(
        "PROGRESS", {"party_id": pid, "step": step, "current": current, "total": total, **extra}
    )


def run_step(step, argv):
    """One step over one case: `--folder F` (extract), `--folder F --party-id X`
    (ocr) or `--party-id X` (the others), each with an optional `--batch B`."""
    _, opts = flags.parse(argv, values=FLAGS.get(step, ("party-id", "batch")))
    folder = flags.need(opts, "folder") if step in ("extract", "ocr") else None
    pid = None if step == "extract" else name_checks.check_name(flags.need(opts, "party-id"), "案件识别码")
    ctx = open_batch(batch_for(opts, folder=folder, pid=pid))
    if folder is not None:
        check_folder(ctx, folder)
        if pid is not None and party_id(folder) != pid:
            raise Refusal(f"案件识别码与案件目录不符：{pid} / {folder}")
    else:
        folder = folder_of(ctx, pid)
    facts = step_facts(ctx, folder)
    pid = facts["案件识别码"]
    stdout_lines.say(f"[{step}] {LABELS[step]}：{folder}（{pid}，批次 {ctx['record']['name']}）")
    progress(pid, step, 0, 1, folder=folder)
    test_knobs.delay()
    if planned_failures(step).get(folder) == step:
        raise Refusal(f"模拟失败：{step} 步骤处理出错")
    WRITERS[step](ctx, facts)
    stdout_lines.say(f"[{step}] 完成：{pid}")
    progress(pid, step, 1, 1, folder=folder)
    result = {"ok": True, "step": step, "party_id": pid, "folder": folder, "batch": ctx["record"]["name"]}
    if step == "extract":
        result["被告名称"] = facts["被告名称"]
        result["法院省份"] = facts["法院省份"]
    return result
