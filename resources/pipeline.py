"""Whole-batch runs over the case folders of one batch.

    python -m pipeline --batch B [--start STEP] [--limit N] [--only-folder F]
                       [--end STEP] [--folders-json JSON] [--resume]

Prints PROGRESS / CASE_DONE / PAUSED / RESUMED lines, keeps the run record in
<output>/.pipeline/run.json and ends with one RESULT line.
"""
import hashlib
import json
import os
import re
import time

from atoms import _standin as S
from atoms import batch as B

STEPS = ("extract", "ocr", "jurisdiction", "complaint", "evidence_dir", "checks")
VALUES = ("batch", "start", "limit", "only-folder", "end", "folders-json")
BOOLS = ("resume",)
SAMPLE_SIZE = 5
PLAINTIFF = {"名称": "示例消费金融有限公司", "地址": "上海市黄浦区中山东一路18号",
             "法人姓名": "周明", "法人职位": "董事长"}
CATEGORIES = (("合同", "借款合同", "证明原被告之间存在借款合同关系"),
              ("身份证", "身份证明", "证明被告的主体身份"),
              ("查询单", "逾期查询单", "证明被告逾期未还的事实及欠款金额"),
              ("流水", "还款流水", "证明原告已放款及被告的还款情况"),
              ("催收", "催收记录", "证明原告已向被告催收"))


def party_id(folder):
    """The case identifier: stable for a folder, the same on every run."""
    digest = hashlib.sha256(folder.encode("utf-8", "surrogateescape")).hexdigest()
    return "P" + digest[:12].upper()


# ---------------------------------------------------------------- selection

def select_steps(opts):
    start = opts.get("start") or STEPS[0]
    end = opts.get("end") or STEPS[-1]
    for step in (start, end):
        if step not in STEPS:
            raise S.Refusal(f"未知步骤：{step}（可用：{', '.join(STEPS)}）")
    first, last = STEPS.index(start), STEPS.index(end)
    if first > last:
        raise S.Refusal(f"起始步骤 {start} 在结束步骤 {end} 之后")
    return STEPS[first:last + 1]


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
            raise S.Refusal(f"folders_json 解析失败: {exc}")
        if not isinstance(wanted, list) or not all(isinstance(f, str) for f in wanted):
            raise S.Refusal("folders_json 解析失败: 须为字符串数组")
        wanted = list(dict.fromkeys(wanted))
        named = wanted if named is None else [f for f in named if f in wanted]
    if opts.get("resume"):
        if not isinstance(previous, dict) or not isinstance(previous.get("cases"), dict):
            raise S.Refusal("没有可续跑的运行记录")
        mode = "resume"
        folders = [f for f, c in previous["cases"].items()
                   if not (isinstance(c, dict) and c.get("status") == "ok")
                   and (named is None or f in named)]
    elif named is not None:
        mode = "single" if "only-folder" in opts and "folders-json" not in opts else "selected"
        folders = named
    else:
        mode, folders = "full", list(discovered)
    if "limit" in opts:
        folders = folders[:S.count(opts, "limit", 0)]
        mode = "limit" if mode == "full" else mode
    return mode, folders


# ---------------------------------------------------------------- run record

class RunRecord:
    """The run record, rewritten whole after every change of a case."""

    def __init__(self, out, batch, mode, steps, folders, previous):
        self.path = os.path.join(out, ".pipeline", "run.json")
        cases = {}
        if mode == "resume":
            cases = {f: dict(c) for f, c in previous["cases"].items() if isinstance(c, dict)}
        for folder in folders:
            cases[folder] = {"status": "pending"}
        self.data = {"status": "running", "mode": mode, "batch": batch,
                     "started_at": S.now_iso(), "steps": list(steps),
                     "totals": {}, "cases": cases, "error_groups": []}

    def case(self, folder, **fields):
        self.data["cases"][folder] = fields
        self.save()

    def finish(self):
        self.data["status"] = "finished"
        self.data["finished_at"] = S.now_iso()
        self.save()

    def save(self):
        cases = self.data["cases"].values()
        ok = sum(1 for c in cases if c.get("status") == "ok")
        failed = sum(1 for c in cases if c.get("status") == "failed")
        self.data["totals"] = {"ok": ok, "total": len(cases),
                               "pending": len(cases) - ok - failed, "failed": failed}
        self.data["error_groups"] = error_groups(self.data["cases"])
        S.write_json(self.path, self.data)


def error_groups(cases):
    groups = {}
    for folder, case in cases.items():
        if case.get("status") == "failed":
            key = (case.get("step", ""), case.get("error", ""))
            groups.setdefault(key, []).append(folder)
    return [{"step": step, "count": len(folders), "error": error,
             "folders_sample": folders[:SAMPLE_SIZE]}
            for (step, error), folders in groups.items()]


# ---------------------------------------------------------------- pausing

def wait_if_paused(out):
    flag = os.path.join(out, ".pipeline.pause")
    if not os.path.exists(flag):
        return
    S.say("PAUSED")
    while os.path.exists(flag):
        time.sleep(0.1)
    S.say("RESUMED")


def planned_failures(first_step):
    """{folder: step} from STANDIN_FAIL_FOLDERS ("a,b@ocr": b fails at ocr)."""
    plan = {}
    for entry in os.environ.get("STANDIN_FAIL_FOLDERS", "").split(","):
        if not entry:
            continue
        folder, _, step = entry.rpartition("@")
        if not folder or step not in STEPS:
            folder, step = entry, first_step
        plan[folder] = step
    return plan


# ---------------------------------------------------------------- case facts

def case_facts(ctx, folder):
    row = S.ledger_row(ctx["rows"], ctx["cmap"], folder) or {}

    def get(field):
        return row.get(ctx["cmap"].get(field, ""), "")

    last = folder.rsplit("/", 1)[-1]
    guessed = next(iter(re.findall(r"[\u4e00-\u9fff]{2,}", last)), "")
    path = os.path.join(ctx["cases_dir"], folder)
    materials = []
    for entry in S.material_files(path):
        category, purpose = "其他材料", "证明案件相关事实"
        for key, cat, why in CATEGORIES:
            if key in entry.name:
                category, purpose = cat, why
                break
        materials.append({"文件": entry.name, "文件名": entry.name, "类别": category,
                          "证明目的": purpose, "大小": entry.stat().st_size, "页数": 1})
    return {
        "案件识别码": party_id(folder), "被告名称": get("被告名称") or guessed,
        "案件目录": folder, "台账匹配": bool(row), "path": path,
        "证件号码": get("证件号码"), "联系电话": get("联系电话"), "住址": get("住址"),
        "合同编号": get("合同编号"), "借款日期": get("借款日期"),
        "借款金额": get("借款金额"), "逾期本金": get("逾期本金"), "逾期利息": get("逾期利息"),
        "合同利率": get("合同利率"), "原告名称": get("原告名称") or PLAINTIFF["名称"],
        "约定管辖法院": get("约定管辖法院"), "材料": materials,
    }


def court_of(address):
    """(province, basic court) of an address, or ("", "") when it cannot tell."""
    m = re.match(r"(北京市|上海市|天津市|重庆市)(.+?[区县])", address)
    if m:
        return m.group(1), m.group(1) + m.group(2) + "人民法院"
    m = re.match(r"(.+?(?:省|自治区))(.+?市)(.+?[区县市])", address)
    if m:
        return m.group(1), m.group(2) + m.group(3) + "人民法院"
    return "", ""


def has(facts, category):
    return any(m["类别"] == category for m in facts["材料"])


def yuan(text):
    try:
        return f"{float(text):,.2f}"
    except ValueError:
        return text or "（待补）"


def case_dir(ctx, facts):
    path = os.path.join(ctx["out"], "files", facts["案件识别码"])
    os.makedirs(path, exist_ok=True)
    return path


# ---------------------------------------------------------------- steps

def step_extract(ctx, facts):
    basic = {k: facts[k] for k in ("案件识别码", "被告名称", "证件号码", "联系电话", "住址",
                                   "合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息",
                                   "合同利率", "原告名称", "案件目录")}
    basic["法院省份"] = court_of(facts["住址"])[0]
    S.write_json(os.path.join(case_dir(ctx, facts), "basic.json"), basic)


def step_ocr(ctx, facts):
    import shutil
    folder = case_dir(ctx, facts)
    for material in facts["材料"]:
        shutil.copyfile(os.path.join(facts["path"], material["文件"]),
                        os.path.join(folder, material["文件"]))
    index = {
        "案件识别码": facts["案件识别码"], "被告名称": facts["被告名称"],
        "案件目录": facts["案件目录"],
        "当事人": {
            "原告": [{"类型": "法人", "名称": facts["原告名称"], "地址": PLAINTIFF["地址"],
                      "法人姓名": PLAINTIFF["法人姓名"], "法人职位": PLAINTIFF["法人职位"]}],
            "被告": [{"类型": "自然人", "名称": facts["被告名称"], "证件号": facts["证件号码"],
                      "电话": facts["联系电话"], "地址": facts["住址"]}],
        },
        "借款": {k: facts[k] for k in ("合同编号", "借款日期", "借款金额", "逾期本金",
                                       "逾期利息", "合同利率")},
        "材料": [{k: m[k] for k in ("文件", "文件名", "类别", "页数")} for m in facts["材料"]],
        "识别时间": S.now_iso(),
    }
    S.write_json(os.path.join(folder, "index.json"), index)


def selection(ctx, facts):
    basis = ctx["record"].get("jurisdiction_basis") or "被告所在地"
    province, court = court_of(facts["住址"])
    flags, fallback, reason = [], False, ""
    if basis == "原告所在地":
        province, court = court_of(PLAINTIFF["地址"])
    elif basis == "合同约定":
        if facts["约定管辖法院"]:
            court = facts["约定管辖法院"]
        else:
            fallback, reason = True, "台账未载明约定管辖法院，回退被告住所地"
    elif basis == "人工指定":
        court = ctx["record"].get("jurisdiction_court") or ""
    if not court:
        court, flags = "待确认", ["待确认"]
    return {"basis": basis, "court": court, "province": province,
            "court_name": "" if court == "待确认" else court, "source": "台账住址",
            "flags": flags, "fallback": fallback, "fallback_reason": reason,
            "reasoning": f"按「{basis}」确定管辖：被告住址 {facts['住址'] or '未知'}",
            "warnings": [] if facts["住址"] else ["台账缺少被告住址"]}


def step_jurisdiction(ctx, facts):
    chosen = selection(ctx, facts)
    points = (("defendant_domicile", "被告住所地", court_of(facts["住址"])[1]),
              ("plaintiff_domicile", "原告住所地", court_of(PLAINTIFF["地址"])[1]),
              ("contract_agreement", "合同约定管辖", facts["约定管辖法院"]),
              ("contract_performance", "合同履行地", court_of(PLAINTIFF["地址"])[1]),
              ("contract_signing", "合同签订地", ""), ("online_platform", "网络平台所在地", ""),
              ("guarantor_domicile", "担保人住所地", ""), ("manual", "人工指定",
                                                          ctx["record"].get("jurisdiction_court", "")))
    connections = [{"key": key, "label": label, "applicable": bool(court), "court": court,
                    "conclusion": f"可由{court}管辖" if court else "不适用",
                    "source_file": "台账", "source_excerpt": facts["住址"] if key == points[0][0] else "",
                    "clauses": []} for key, label, court in points]
    data = {"selection": chosen, "connections": connections,
            "analysis": f"本案为金融借款合同纠纷，被告住所地为{facts['住址'] or '未知'}；"
                        f"依{chosen['basis']}原则，建议由{chosen['court']}管辖。",
            "strategy": "批量立案时按网上立案平台提交。"}
    S.write_json(os.path.join(case_dir(ctx, facts), "jurisdiction.json"), data)


def step_complaint(ctx, facts):
    court = selection(ctx, facts)["court"]
    interest = ctx["record"].get("confirmed", {}).get("interest_basis", {}).get("选择", "按合同约定利率")
    paragraphs = [
        f"原告：{facts['原告名称']}，住所地{PLAINTIFF['地址']}。",
        f"法定代表人：{PLAINTIFF['法人姓名']}，{PLAINTIFF['法人职位']}。",
        f"被告：{facts['被告名称']}，身份证号{facts['证件号码'] or '（待补）'}，"
        f"住{facts['住址'] or '（待补）'}，电话{facts['联系电话'] or '（待补）'}。",
        "诉讼请求：",
        f"一、判令被告偿还借款本金{yuan(facts['逾期本金'])}元；",
        f"二、判令被告支付截至起诉之日的利息{yuan(facts['逾期利息'])}元（{interest}计算）；",
        "三、本案诉讼费用由被告承担。",
        "事实与理由：",
        f"{facts['借款日期'] or '（待补）'}，原被告签订编号为{facts['合同编号'] or '（待补）'}的借款合同，"
        f"原告依约向被告发放借款{yuan(facts['借款金额'])}元，年利率{facts['合同利率'] or '（待补）'}。"
        "被告未按约还款，经催收仍未清偿，故诉至贵院。",
        "此致", court, f"具状人：{facts['原告名称']}", S.now_iso()[:10],
    ]
    name = f"民事起诉状-{facts['案件识别码']}.docx"
    S.write_docx(os.path.join(ctx["out"], "民事起诉状", name), "民事起诉状", paragraphs)


def step_evidence_dir(ctx, facts):
    rank = [cat for _key, cat, _why in CATEGORIES]
    ordered = sorted(facts["材料"], key=lambda m: rank.index(m["类别"]) if m["类别"] in rank else len(rank))
    rows = [f"{i}. {m['类别']}（{m['文件']}，{m['页数']}页）：{m['证明目的']}"
            for i, m in enumerate(ordered, 1)] or ["（案件目录中没有材料文件）"]
    title = f"证据目录（{facts['被告名称']}）"
    base = os.path.join(ctx["out"], "证据目录", f"证据目录-{facts['案件识别码']}")
    S.write_pdf(base + ".pdf", title, rows)
    S.write_docx(base + ".docx", title, rows)


def step_checks(ctx, facts):
    groups = []
    for group, required, optional in (("身份材料", ["身份证明"], []),
                                      ("合同材料", ["借款合同"], []),
                                      ("履行材料", ["还款流水"], ["催收记录", "逾期查询单"])):
        missing = [c for c in required if not has(facts, c)]
        missing_opt = [c for c in optional if not has(facts, c)]
        groups.append({"name": group, "status": "fail" if missing else "warn" if missing_opt else "ok",
                       "present": [c for c in required + optional if has(facts, c)],
                       "missing_required": missing, "missing_optional": missing_opt})
    items = [{"check": "台账匹配", "status": "ok" if facts["台账匹配"] else "fail",
              "detail": "案件目录已在台账中找到对应行" if facts["台账匹配"] else "台账中找不到该案件"},
             {"check": "证件号码", "status": "ok" if re.fullmatch(r"\d{17}[\dXx]", facts["证件号码"])
              else "warn", "detail": facts["证件号码"] or "台账缺少证件号码"}]
    worst = ("fail" if any(g["status"] == "fail" for g in groups + items)
             else "warn" if any(g["status"] == "warn" for g in groups + items) else "ok")
    sealed = has(facts, "逾期查询单")
    checks = {
        "seal": {"status": "yes" if sealed else "no_file",
                 "details": ["逾期还款查询单已加盖公章"] if sealed else ["未找到逾期还款查询单"]},
        "rate": {"ok": bool(facts["合同利率"]),
                 "paras": [f"年利率{facts['合同利率']}" if facts["合同利率"] else "诉讼请求中的利率未填写"]},
        "litigation": {"is_litigation": True, "status": worst,
                       "reason": "借款逾期且经催收未还，符合起诉条件",
                       "completeness": {"groups": groups}, "correctness": {"items": items}},
        "precheck": {"status": "ok" if worst != "fail" else "missing",
                     "items": [{"check": i["check"], "status": i["status"], "detail": i["detail"]}
                               for i in items]},
        "checked_at": S.now_iso(),
    }
    folder = case_dir(ctx, facts)
    S.write_json(os.path.join(folder, "checks.json"), checks)
    S.write_text(os.path.join(folder, "storyline.md"), storyline(facts, worst))


def storyline(facts, verdict):
    lines = [f"# 案件故事线：{facts['被告名称'] or facts['案件识别码']}", "",
             "## 借款", f"- {facts['借款日期'] or '某日'}，被告向**{facts['原告名称']}**借款 "
             f"{yuan(facts['借款金额'])} 元，合同编号 {facts['合同编号'] or '未知'}。", "",
             "## 逾期", f"- 尚欠本金 **{yuan(facts['逾期本金'])} 元**，利息 {yuan(facts['逾期利息'])} 元。", "",
             "## 材料"]
    lines += [f"- {m['类别']}：{m['文件']}" for m in facts["材料"]] or ["- （无材料）"]
    verdict = {"ok": "通过", "warn": "通过（有提示项）", "fail": "未通过"}.get(verdict, verdict)
    lines += ["", "## 结论", f"- 质检结论：{verdict}。"]
    return "\n".join(lines) + "\n"


WRITERS = {"extract": step_extract, "ocr": step_ocr, "jurisdiction": step_jurisdiction,
           "complaint": step_complaint, "evidence_dir": step_evidence_dir, "checks": step_checks}


# ---------------------------------------------------------------- run

def process(ctx, folder, i, n, steps, fail_at):
    """Take one case through `steps`; (failed step, error) or None."""
    if folder not in ctx["known"]:
        return steps[0], f"案件目录不存在：{folder}"
    facts = case_facts(ctx, folder)
    for step in steps:
        wait_if_paused(ctx["out"])
        S.marker("PROGRESS", {"current": i, "total": n, "folder": folder, "step": step})
        S.delay()
        if fail_at == step:
            return step, f"模拟失败：{step} 步骤处理出错"
        try:
            WRITERS[step](ctx, facts)
        except Exception as exc:
            return step, f"{type(exc).__name__}: {exc}"
    return None


def run(argv):
    _, opts = S.parse(argv, values=VALUES, bools=BOOLS)
    record = B.find(S.need(opts, "batch"))
    steps = select_steps(opts)
    out = S.from_root(record["output_dir"])
    cases_dir = S.from_root(record["cases_dir"])
    if not os.path.isdir(cases_dir):
        raise S.Refusal(f"案件目录不存在：{cases_dir}")
    ledger = record.get("taizhang_path", "")
    headers, rows = S.read_ledger(S.from_root(ledger)) if ledger else ([], [])
    discovered = S.case_folders(cases_dir)
    previous = S.read_json(os.path.join(out, ".pipeline", "run.json"), None) \
        if opts.get("resume") else None
    mode, folders = select_cases(opts, discovered, previous)
    B.ensure_output(out)
    for sub in ("files", "民事起诉状", "证据目录", ".pipeline", "log"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    ctx = {"out": out, "record": record, "cases_dir": cases_dir, "rows": rows,
           "cmap": record.get("column_map") or S.column_map(headers), "known": set(discovered)}
    S.spawn_grandchild_if_asked()
    S.say(f"批次 {record['name']}：{len(folders)} 个案件，步骤 {steps[0]} → {steps[-1]}（{mode}）")
    run_record = RunRecord(out, record["name"], mode, steps, folders, previous)
    run_record.save()
    failures = planned_failures(steps[0])
    success = failed = 0
    for i, folder in enumerate(folders, 1):
        wait_if_paused(out)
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
            run_record.case(folder, status="failed", party_id=party_id(folder),
                            step=step, error=error)
        S.marker("CASE_DONE", done)
    run_record.finish()
    return {"ok": True, "total": len(folders), "success": success, "failed": failed,
            "error_groups": run_record.data["error_groups"], "mode": mode}


if __name__ == "__main__":
    S.main(run)
