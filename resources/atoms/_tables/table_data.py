"""The case tables of a batch output folder: 基本信息, 要素信息 and 诉讼案件
as the dashboard shows them and the exports write them, and the jurisdiction
report (管辖报告) the exports add.

Tables 1 and 2 are made from the case data files whenever they are asked for,
so saved parties and new step results show at once. Table 3 carries the court
of every case, which the jurisdiction module writes into
`<output>/tables/case.json` ({party_id: row}); the rest of its row is made
like the other two. Used by the dashboard, the steps and the exports.
"""
import json
import os

from atoms._base import amounts
from atoms._base import case_store
from atoms._base import json_text
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._tables import batch_facts
from atoms._tables import rule_store


TABLE3 = ("tables", "case.json")
# Table 3's column of the court set for a case by hand (atoms.jurisdiction --set-court).
HAND_SET = "个案指定法院"
CAUSE = "金融借款合同纠纷"
# The three case tables: the name a workbook takes, the key of case_tables().
NAMES = (("基本信息", "basic"), ("要素信息", "element"), ("诉讼案件", "case"))
REPORT = "管辖报告"


# ---------------------------------------------------------------- which cases


def batch_cases(record):
    """(folder, party_id, debtor's name) of the batch's cases, in case-folder
    order; none when its cases folder or ledger cannot be read."""
    try:
        ctx = batch_facts.open_batch(record)
    except Refusal:
        return []
    return [
        (folder, batch_facts.party_id(folder), batch_facts.case_name(ctx, folder))
        for folder in ctx["discovered"]
    ]


def listed_ids(out, first):
    """The cases of the dashboard, in its order: `first` (the batch's own),
    then every other data folder under files/."""
    known = set(first)
    return list(first) + [pid for pid in case_store.data_folders(out) if pid not in known]


# ---------------------------------------------------------------- table 3


def table3(out):
    """{party_id: court row} as the jurisdiction module last wrote it."""
    value = whole_files.read_json(os.path.join(out, *TABLE3), {})
    return value if isinstance(value, dict) else {}


def _merge(rows, changes):
    for pid, fields in changes.items():
        row = rows.get(pid) if isinstance(rows.get(pid), dict) else {}
        row.update(fields)
        row["案件识别码"] = pid
        row["更新时间"] = fields.get("更新时间") or state_files.now_iso()
        rows[pid] = row
    return rows


def update_table3(out, changes):
    """Merge {party_id: {column: value}} into table 3; runs side by side are safe."""
    folder = os.path.join(out, TABLE3[0])
    os.makedirs(folder, exist_ok=True)
    with state_files.locked(os.path.join(folder, ".lock")):
        rows = _merge(table3(out), changes)
        # Compact: the file holds a row per case and is rewritten whole.
        whole_files.write_text(os.path.join(out, *TABLE3), json_text.compact(rows) + "\n")
    return rows


def _stamp(path):
    """What changes whenever the file is replaced (a replacement is a new inode)."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_ino, st.st_mtime_ns, st.st_size


class Table3:
    """Table 3 as a run over many cases sees it: read again only when the file
    has changed, and with `deferred`, the run's own rows held back until
    flush(), so a batch writes the file a few times rather than once per case.
    Rows set meanwhile by others (a court set by hand) are merged, not lost."""

    def __init__(self, out, deferred=False):
        self.out, self.deferred = out, deferred
        self.pending = {}
        self._stamp, self._rows = False, {}

    def rows(self):
        stamp = _stamp(os.path.join(self.out, *TABLE3))
        if stamp != self._stamp:
            self._rows, self._stamp = table3(self.out), stamp
        return self._rows

    def row(self, pid):
        """The case's row with the changes not yet written; None when it has none."""
        row = self.rows().get(pid)
        row = dict(row) if isinstance(row, dict) else None
        if pid in self.pending:
            row = {**(row or {}), **self.pending[pid]}
        return row

    def update(self, changes):
        if not self.deferred:
            update_table3(self.out, changes)
            return
        stamped = state_files.now_iso()
        for pid, fields in changes.items():
            row = self.pending.setdefault(pid, {})
            # The court set by hand is the setter's alone: written later, the
            # value this run read could undo a court set meanwhile.
            row.update({k: v for k, v in fields.items() if k != HAND_SET})
            row["更新时间"] = stamped

    def flush(self):
        if self.pending:
            update_table3(self.out, self.pending)
            self.pending = {}


# ---------------------------------------------------------------- parties


def stored_parties(out, pid, read=None):
    """The parties the parties editor saved: in the case's index.json, or
    before the split in its parties.json; `read(name)` reads the case's data
    files when given."""
    read = read or (lambda name: case_store.read_case_json(out, pid, name))
    index = read("index.json")
    parties = index.get("当事人") if isinstance(index, dict) else None
    if not isinstance(parties, dict) and not isinstance(index, dict):
        parties = read(case_store.PARTIES_FILE)
    return parties if isinstance(parties, dict) else None


def entries(parties, key):
    value = parties.get(key) if isinstance(parties, dict) else None
    return [e for e in value if isinstance(e, dict)] if isinstance(value, list) else []


# ---------------------------------------------------------------- tables


def _basic_row(out, pid, basic, read):
    parties = stored_parties(out, pid, read) or {}
    plaintiff = (entries(parties, "原告") or [{}])[0]
    defendants = entries(parties, "被告")
    defendant = (defendants or [{}])[0]
    agents = entries(parties, "代理人")
    return {
        "案件识别码": pid,
        "案件目录": case_store.text_of(basic.get("案件目录")),
        "被告名称": case_store.text_of(defendant.get("名称")) or case_store.text_of(basic.get("被告名称")),
        "证件号码": case_store.text_of(defendant.get("证件号")) or case_store.text_of(basic.get("证件号码")),
        "联系电话": case_store.text_of(defendant.get("电话")) or case_store.text_of(basic.get("联系电话")),
        "住址": case_store.text_of(defendant.get("地址")) or case_store.text_of(basic.get("住址")),
        "原告名称": case_store.text_of(plaintiff.get("名称")) or case_store.text_of(basic.get("原告名称")),
        "原告住所地": case_store.text_of(plaintiff.get("地址")),
        "法定代表人": case_store.text_of(plaintiff.get("法人姓名")),
        "其他被告": "、".join(case_store.text_of(d.get("名称")) for d in defendants[1:]),
        "委托代理人": "、".join(case_store.text_of(a.get("姓名")) for a in agents),
    }


def _claim(row):
    """诉讼标的额: 逾期本金 + 逾期利息 as the row shows them, a unit written
    with either read as the amount it states; empty unless both state one."""
    return amounts.total_text([row.get("逾期本金"), row.get("逾期利息")])


# Columns worked out from others of their row: {table: ((column, work), ...)}.
# They are worked out after the rules are laid over the table, so a corrected
# part changes its total; a rule on the column itself wins.
DERIVED = {"element": (("诉讼标的额", _claim),)}


def _element_row(pid, basic):
    return {
        "案件识别码": pid,
        **{k: case_store.text_of(basic.get(k)) for k in ("合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率")},
        "诉讼标的额": "",
    }


def _case_row(pid, basic, read, courts, complaints, catalogues):
    court = courts.get(pid) if isinstance(courts.get(pid), dict) else {}
    checks = read("checks.json")
    litigation = checks.get("litigation") if isinstance(checks, dict) else None
    return {
        "案件识别码": pid,
        "被告名称": case_store.text_of(basic.get("被告名称")),
        "案由": CAUSE,
        "管辖依据": case_store.text_of(court.get("管辖依据")),
        "管辖法院": case_store.text_of(court.get("管辖法院")),
        "法院省份": case_store.text_of(court.get("法院省份")),
        "个案指定法院": case_store.text_of(court.get("个案指定法院")),
        "起诉状": "已生成" if pid in complaints else "未生成",
        "证据目录": "已生成" if pid in catalogues else "未生成",
        "质检": case_store.text_of(litigation.get("status")) if isinstance(litigation, dict) else "未运行",
    }


class TableBuilder:
    """The three case tables of an output folder, one case at a time: what
    every case shares (table 3's courts, the documents made) is read once."""

    def __init__(self, out, complaints=None, catalogues=None):
        self.out = out
        self.courts = table3(out)
        self.complaints = (
            case_store.document_ids(out, case_store.COMPLAINTS, ".docx") if complaints is None else complaints
        )
        self.catalogues = (
            case_store.document_ids(out, case_store.CATALOGUES, ".pdf") if catalogues is None else catalogues
        )
        self.tables = {"basic": [], "element": [], "case": []}

    def add(self, pid, read):
        """The case's rows, when it has its basic.json; `read(name)` gives its data files."""
        rows = self.rows_of(pid, read)
        if rows:
            self.take(rows)

    def rows_of(self, pid, read):
        """[basic, element, case]: the case's row of each table, or None before its basic.json."""
        basic = read("basic.json")
        if not isinstance(basic, dict):
            return None
        return [
            _basic_row(self.out, pid, basic, read),
            _element_row(pid, basic),
            _case_row(pid, basic, read, self.courts, self.complaints, self.catalogues),
        ]

    def take(self, rows):
        """Adds a case's rows as rows_of() made them."""
        for key, row in zip(("basic", "element", "case"), rows):
            self.tables[key].append(row)

    def result(self):
        """The tables built so far, with the stored correction rules laid over
        them and then the derived columns worked out."""
        ruled = rule_store.overlay(self.out, self.tables)
        for key, columns in DERIVED.items():
            for n, row in enumerate(self.tables[key]):
                for column, work in columns:
                    if (key, n, column) not in ruled:
                        row[column] = work(row)
        return self.tables


def case_tables(out, pids):
    """{"basic", "element", "case"}: one row per case of `pids` that has its
    basic.json, with the stored correction rules laid over them."""
    builder = TableBuilder(out)
    for pid in pids:
        builder.add(pid, case_store.CaseFiles(out, pid).json)
    return builder.result()


# ---------------------------------------------------------------- jurisdiction report


def _cell(value):
    """A report cell: an object as its JSON text, anything else as field text."""
    if isinstance(value, dict):
        return json.dumps(value, ensure_ascii=False)
    return case_store.text_of(value)


def jurisdiction_report(out, pids):
    """One row per case of `pids` that has its jurisdiction.json."""
    rows = []
    for pid in pids:
        jur = case_store.read_case_json(out, pid, "jurisdiction.json")
        if not isinstance(jur, dict):
            continue
        basic = case_store.read_case_json(out, pid, "basic.json")
        sel = jur.get("selection") if isinstance(jur.get("selection"), dict) else {}
        rows.append(
            {
                "案件识别码": pid,
                "被告名称": _cell(basic.get("被告名称", "") if isinstance(basic, dict) else ""),
                "管辖依据": _cell(sel.get("basis", "")),
                "管辖法院": _cell(sel.get("court", "")),
                "省份": _cell(sel.get("province", "")),
                "来源": _cell(sel.get("source", "")),
                "标记": _cell(sel.get("flags", [])),
                "是否回退": "是" if sel.get("fallback") else "否",
                "回退原因": _cell(sel.get("fallback_reason", "")),
                "理由": _cell(sel.get("reasoning", "")),
                "分析": _cell(jur.get("analysis", "")),
            }
        )
    return rows
