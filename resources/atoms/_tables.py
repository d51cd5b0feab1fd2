"""What a batch output folder holds, read back: documents, data files, and the
three case tables (基本信息, 要素信息, 诉讼案件).

Tables 1 and 2 are made from the case data files whenever they are asked for,
so saved parties and new step results show at once. Table 3 carries the court
of every case, which the jurisdiction module writes into
`<output>/tables/case.json` ({party_id: row}); the rest of its row is made
like the other two. Used by the dashboard, the steps and the exports.
"""
import contextlib
import fcntl
import json
import os

from atoms import _standin as S

COMPLAINTS = "民事起诉状"
CATALOGUES = "证据目录"
TABLE3 = ("tables", "case.json")
CAUSE = "金融借款合同纠纷"


# ---------------------------------------------------------------- files

def data_dir(out, pid):
    return os.path.join(out, "files", pid)


def read_case_json(out, pid, name):
    """The JSON value of a case data file, or None when it is missing or broken."""
    try:
        with open(os.path.join(data_dir(out, pid), name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def has_file(out, pid, name):
    return os.path.isfile(os.path.join(data_dir(out, pid), name))


def document_ids(out, folder, ext):
    """Every X for which `folder` holds an entry named "<anything>-X<ext>"."""
    try:
        names = os.listdir(os.path.join(out, folder))
    except OSError:
        return {}
    found = {}
    for name in sorted(names):
        if not name.endswith(ext):
            continue
        stem = name[:-len(ext)]
        for i, ch in enumerate(stem):
            if ch == "-":
                found.setdefault(stem[i + 1:], name)
    return found


def document_path(out, folder, ext, pid):
    """The document of case `pid` in `folder`, or None."""
    name = document_ids(out, folder, ext).get(pid)
    return os.path.join(out, folder, name) if name else None


def data_folders(out):
    """Names of the case data folders under `files`, byte-wise."""
    try:
        entries = os.listdir(os.path.join(out, "files"))
    except OSError:
        return []
    return sorted((e for e in entries if os.path.isdir(os.path.join(out, "files", e))),
                  key=lambda n: n.encode("utf-8", "surrogateescape"))


# ---------------------------------------------------------------- table 3

@contextlib.contextmanager
def _table3_locked(out):
    folder = os.path.join(out, TABLE3[0])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield os.path.join(out, *TABLE3)
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def table3(out):
    """{party_id: court row} as the jurisdiction module last wrote it."""
    value = S.read_json(os.path.join(out, *TABLE3), {})
    return value if isinstance(value, dict) else {}


def update_table3(out, changes):
    """Merge {party_id: {column: value}} into table 3; runs side by side are safe."""
    with _table3_locked(out) as path:
        rows = table3(out)
        for pid, fields in changes.items():
            row = rows.get(pid) if isinstance(rows.get(pid), dict) else {}
            row.update(fields)
            row["案件识别码"] = pid
            row["更新时间"] = S.now_iso()
            rows[pid] = row
        S.write_json(path, rows)
    return rows


# ---------------------------------------------------------------- parties

def text_of(value):
    """A party field as text: lists joined by "、", nothing as empty."""
    if value is None:
        return ""
    if isinstance(value, list):
        return "、".join(text_of(v) for v in value)
    return str(value)


def stored_parties(out, pid):
    """The parties kept in the case's index.json (where the parties editor saves them)."""
    index = read_case_json(out, pid, "index.json")
    parties = index.get("当事人") if isinstance(index, dict) else None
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
        "案件目录": text_of(basic.get("案件目录")),
        "被告名称": text_of(defendant.get("名称")) or text_of(basic.get("被告名称")),
        "证件号码": text_of(defendant.get("证件号")) or text_of(basic.get("证件号码")),
        "联系电话": text_of(defendant.get("电话")) or text_of(basic.get("联系电话")),
        "住址": text_of(defendant.get("地址")) or text_of(basic.get("住址")),
        "原告名称": text_of(plaintiff.get("名称")) or text_of(basic.get("原告名称")),
        "原告住所地": text_of(plaintiff.get("地址")),
        "法定代表人": text_of(plaintiff.get("法人姓名")),
        "其他被告": "、".join(text_of(d.get("名称")) for d in defendants[1:]),
        "委托代理人": "、".join(text_of(a.get("姓名")) for a in agents),
    }


def _amount(text):
    try:
        return float(str(text).replace(",", ""))
    except ValueError:
        return None


def _element_row(pid, basic):
    principal, interest = _amount(basic.get("逾期本金", "")), _amount(basic.get("逾期利息", ""))
    claim = f"{principal + interest:.2f}" if principal is not None and interest is not None else ""
    return {"案件识别码": pid, **{k: text_of(basic.get(k)) for k in (
        "合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率")},
        "诉讼标的额": claim}


def _case_row(out, pid, basic, courts, complaints, catalogues):
    court = courts.get(pid) if isinstance(courts.get(pid), dict) else {}
    checks = read_case_json(out, pid, "checks.json")
    litigation = checks.get("litigation") if isinstance(checks, dict) else None
    return {
        "案件识别码": pid, "被告名称": text_of(basic.get("被告名称")), "案由": CAUSE,
        "管辖依据": text_of(court.get("管辖依据")), "管辖法院": text_of(court.get("管辖法院")),
        "法院省份": text_of(court.get("法院省份")), "个案指定法院": text_of(court.get("个案指定法院")),
        "起诉状": "已生成" if pid in complaints else "未生成",
        "证据目录": "已生成" if pid in catalogues else "未生成",
        "质检": text_of(litigation.get("status")) if isinstance(litigation, dict) else "未运行",
    }


def case_tables(out, pids):
    """{"basic", "element", "case"}: one row per case of `pids` that has its basic.json."""
    courts = table3(out)
    complaints = document_ids(out, COMPLAINTS, ".docx")
    catalogues = document_ids(out, CATALOGUES, ".pdf")
    tables = {"basic": [], "element": [], "case": []}
    for pid in pids:
        basic = read_case_json(out, pid, "basic.json")
        if not isinstance(basic, dict):
            continue
        tables["basic"].append(_basic_row(out, pid, basic))
        tables["element"].append(_element_row(pid, basic))
        tables["case"].append(_case_row(out, pid, basic, courts, complaints, catalogues))
    return tables
