"""The case tables of a batch output folder: 基本信息, 要素信息 and 诉讼案件
as the dashboard shows them and the exports write them, and the jurisdiction
report (管辖报告) the exports add.

Tables 1 and 2 are made from the case data files whenever they are asked for,
so saved parties and new step results show at once. Table 3 carries the court
of every case, which the jurisdiction module writes into
`<output>/tables/case.json` ({party_id: row}); the rest of its row is made
like the other two. Used by the dashboard, the steps and the exports.
"""
import os

from atoms import _case as C
from atoms import _facts as F
from atoms import _standin as S

TABLE3 = ("tables", "case.json")
CAUSE = "金融借款合同纠纷"
# The three case tables: the name a workbook takes, the key of case_tables().
NAMES = (("基本信息", "basic"), ("要素信息", "element"), ("诉讼案件", "case"))
REPORT = "管辖报告"


# ---------------------------------------------------------------- which cases

def batch_cases(record):
    """(folder, party_id, debtor's name) of the batch's cases, in case-folder
    order; none when its cases folder or ledger cannot be read."""
    try:
        ctx = F.open_batch(record)
    except S.Refusal:
        return []
    return [(folder, facts["案件识别码"], facts["被告名称"])
            for folder, facts in ((f, F.case_facts(ctx, f)) for f in ctx["discovered"])]


def listed_ids(out, first):
    """The cases of the dashboard, in its order: `first` (the batch's own),
    then every other data folder under files/."""
    known = set(first)
    return list(first) + [pid for pid in C.data_folders(out) if pid not in known]


# ---------------------------------------------------------------- table 3

def table3(out):
    """{party_id: court row} as the jurisdiction module last wrote it."""
    value = S.read_json(os.path.join(out, *TABLE3), {})
    return value if isinstance(value, dict) else {}


def update_table3(out, changes):
    """Merge {party_id: {column: value}} into table 3; runs side by side are safe."""
    folder = os.path.join(out, TABLE3[0])
    os.makedirs(folder, exist_ok=True)
    with S.locked(os.path.join(folder, ".lock")):
        rows = table3(out)
        for pid, fields in changes.items():
            row = rows.get(pid) if isinstance(rows.get(pid), dict) else {}
            row.update(fields)
            row["案件识别码"] = pid
            row["更新时间"] = S.now_iso()
            rows[pid] = row
        S.write_json(os.path.join(out, *TABLE3), rows)
    return rows


# ---------------------------------------------------------------- parties

def stored_parties(out, pid):
    """The parties the parties editor saved: in the case's index.json, or
    before the split in its parties.json."""
    index = C.read_case_json(out, pid, "index.json")
    parties = index.get("当事人") if isinstance(index, dict) else None
    if not isinstance(parties, dict) and not isinstance(index, dict):
        parties = C.read_case_json(out, pid, C.PARTIES_FILE)
    return parties if isinstance(parties, dict) else None


def entries(parties, key):
    value = parties.get(key) if isinstance(parties, dict) else None
    return [e for e in value if isinstance(e, dict)] if isinstance(value, list) else []


# ---------------------------------------------------------------- tables

def _basic_row(out, pid, basic):
    parties = stored_parties(out, pid) or {}
    plaintiff = (entries(parties, "原告") or [{}])[0]
    defendants = entries(parties, "被告")
    defendant = (defendants or [{}])[0]
    agents = entries(parties, "代理人")
    return {
        "案件识别码": pid,
        "案件目录": C.text_of(basic.get("案件目录")),
        "被告名称": C.text_of(defendant.get("名称")) or C.text_of(basic.get("被告名称")),
        "证件号码": C.text_of(defendant.get("证件号")) or C.text_of(basic.get("证件号码")),
        "联系电话": C.text_of(defendant.get("电话")) or C.text_of(basic.get("联系电话")),
        "住址": C.text_of(defendant.get("地址")) or C.text_of(basic.get("住址")),
        "原告名称": C.text_of(plaintiff.get("名称")) or C.text_of(basic.get("原告名称")),
        "原告住所地": C.text_of(plaintiff.get("地址")),
        "法定代表人": C.text_of(plaintiff.get("法人姓名")),
        "其他被告": "、".join(C.text_of(d.get("名称")) for d in defendants[1:]),
        "委托代理人": "、".join(C.text_of(a.get("姓名")) for a in agents),
    }


def _amount(text):
    try:
        return float(str(text).replace(",", ""))
    except ValueError:
        return None


def _element_row(pid, basic):
    principal, interest = _amount(basic.get("逾期本金", "")), _amount(basic.get("逾期利息", ""))
    claim = f"{principal + interest:.2f}" if principal is not None and interest is not None else ""
    return {"案件识别码": pid, **{k: C.text_of(basic.get(k)) for k in (
        "合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率")},
        "诉讼标的额": claim}


def _case_row(out, pid, basic, courts, complaints, catalogues):
    court = courts.get(pid) if isinstance(courts.get(pid), dict) else {}
    checks = C.read_case_json(out, pid, "checks.json")
    litigation = checks.get("litigation") if isinstance(checks, dict) else None
    return {
        "案件识别码": pid, "被告名称": C.text_of(basic.get("被告名称")), "案由": CAUSE,
        "管辖依据": C.text_of(court.get("管辖依据")), "管辖法院": C.text_of(court.get("管辖法院")),
        "法院省份": C.text_of(court.get("法院省份")), "个案指定法院": C.text_of(court.get("个案指定法院")),
        "起诉状": "已生成" if pid in complaints else "未生成",
        "证据目录": "已生成" if pid in catalogues else "未生成",
        "质检": C.text_of(litigation.get("status")) if isinstance(litigation, dict) else "未运行",
    }


def case_tables(out, pids):
    """{"basic", "element", "case"}: one row per case of `pids` that has its
    basic.json, with the stored correction rules laid over them."""
    courts = table3(out)
    complaints = C.document_ids(out, C.COMPLAINTS, ".docx")
    catalogues = C.document_ids(out, C.CATALOGUES, ".pdf")
    tables = {"basic": [], "element": [], "case": []}
    for pid in pids:
        basic = C.read_case_json(out, pid, "basic.json")
        if not isinstance(basic, dict):
            continue
        tables["basic"].append(_basic_row(out, pid, basic))
        tables["element"].append(_element_row(pid, basic))
        tables["case"].append(_case_row(out, pid, basic, courts, complaints, catalogues))
    from atoms import _adjust
    return _adjust.overlay(out, tables)


# ---------------------------------------------------------------- jurisdiction report

def _cell(value):
    """A report cell: an object as its JSON text, anything else as field text."""
    if isinstance(value, dict):
        import json
        return json.dumps(value, ensure_ascii=False)
    return C.text_of(value)


def jurisdiction_report(out, pids):
    """One row per case of `pids` that has its jurisdiction.json."""
    rows = []
    for pid in pids:
        jur = C.read_case_json(out, pid, "jurisdiction.json")
        if not isinstance(jur, dict):
            continue
        basic = C.read_case_json(out, pid, "basic.json")
        sel = jur.get("selection") if isinstance(jur.get("selection"), dict) else {}
        rows.append({
            "案件识别码": pid,
            "被告名称": _cell(basic.get("被告名称", "") if isinstance(basic, dict) else ""),
            "管辖依据": _cell(sel.get("basis", "")), "管辖法院": _cell(sel.get("court", "")),
            "省份": _cell(sel.get("province", "")), "来源": _cell(sel.get("source", "")),
            "标记": _cell(sel.get("flags", [])), "是否回退": "是" if sel.get("fallback") else "否",
            "回退原因": _cell(sel.get("fallback_reason", "")), "理由": _cell(sel.get("reasoning", "")),
            "分析": _cell(jur.get("analysis", "")),
        })
    return rows
