"""The ledger (台账): its rows, the fields its headers name, the row of each
case folder, and the column detection of atoms.batch detect.

The header row is the first non-empty row of the first sheet, the same row
the pipeline reads the ledger by, so a detected map always matches a run.
"""

import csv
import io
import os

from atoms._base import causes
from atoms._base import whole_files
from atoms._base import xlsx_reader
from atoms._base.refusal import Refusal


FORMATS = (".xlsx", ".xlsm", ".csv")


def detect(opts):
    path = opts.get("taizhang", "")
    if not path.strip():
        raise Refusal("缺少台账路径 --taizhang")
    if not os.path.isfile(path):
        raise Refusal(f"台账文件不存在：{path}")
    if not path.lower().endswith(FORMATS):
        raise Refusal(f"仅支持 .xlsx 或 .csv 台账：{path}")
    headers, rows = read_ledger(path)
    named = [h for h in headers if h]
    if not named:
        raise Refusal(f"台账没有表头行：{path}")
    cmap = column_map(named)
    used = set(cmap.values())
    return {
        "ok": True,
        "column_map": cmap,
        "headers": named,
        "rows": len(rows),
        "unmatched": [h for h in named if h not in used],
    }


def read_ledger(path):
    """(headers, rows) of a ledger: the first sheet of an .xlsx, or a CSV file."""
    if path.lower().endswith(".csv"):
        try:
            with io.TextIOWrapper(whole_files.open_read(path), encoding="utf-8-sig", newline="") as f:
                table = list(csv.reader(f))
        except (OSError, UnicodeDecodeError, csv.Error) as exc:
            raise Refusal(f"读取台账失败: {causes.cause_of(exc)}")
    else:
        table = _xlsx_rows(path)
    table = [row for row in table if any(cell.strip() for cell in row)]
    if not table:
        return [], []
    headers = [h.strip() for h in table[0]]
    rows = [
        {h: (row[i].strip() if i < len(row) else "") for i, h in enumerate(headers) if h} for row in table[1:]
    ]
    return headers, rows


# Ledger fields this package understands, each with the headers it is known by.
LEDGER_FIELDS = {
    "案件ID": ("案件ID", "案件编号", "借据号", "客户编号"),
    "被告名称": ("姓名", "客户姓名", "借款人", "借款人姓名", "被告"),
    "证件号码": ("身份证号", "身份证号码", "证件号码", "证件号"),
    "联系电话": ("手机号", "手机号码", "联系电话", "电话"),
    "住址": ("住址", "地址", "户籍地址", "家庭住址", "联系地址"),
    "合同编号": ("借款合同编号", "合同编号", "合同号"),
    "借款日期": ("借款日期", "放款日期", "合同签订日期"),
    "借款金额": ("借款金额", "放款金额", "合同金额"),
    "逾期本金": ("逾期本金", "剩余本金", "未还本金"),
    "逾期利息": ("逾期利息", "未还利息", "利息"),
    "合同利率": ("合同年利率", "年利率", "合同利率", "执行利率"),
    "原告名称": ("放款机构", "债权人", "原告", "资产方"),
    "约定管辖法院": ("约定管辖法院", "约定管辖", "管辖法院"),
}


def column_map(headers):
    """{field: header} for every ledger field recognised among `headers`."""
    found = {}
    for field, names in LEDGER_FIELDS.items():
        for name in names:
            if name in headers:
                found[field] = name
                break
    return found


class LedgerIndex:
    """The ledger rows of case folders: the first row whose case ID occurs in
    the folder's path, else the first whose debtor's name does.

    Each value is looked up among the folder's substrings of the lengths the
    values have, so finding a case's row costs the same however long the
    ledger is; a batch finds all its rows in time proportional to its cases.
    """

    FIELDS = ("案件ID", "被告名称")

    def __init__(self, rows, cmap):
        self.rows = rows
        self.fields = []
        for field in self.FIELDS:
            header = cmap.get(field)
            if not header:
                continue
            first = {}
            for i, row in enumerate(rows):
                value = row.get(header, "")
                if value:
                    first.setdefault(value, i)
            self.fields.append((first, sorted({len(v) for v in first})))

    def row(self, folder):
        for first, lengths in self.fields:
            best = None
            for size in lengths:
                for start in range(len(folder) - size + 1):
                    i = first.get(folder[start : start + size])
                    if i is not None and (best is None or i < best):
                        best = i
            if best is not None:
                return self.rows[best]
        return None


def ledger_row(rows, cmap, folder):
    """The ledger row of a case folder: its case ID, else its debtor's name,
    occurs in it. Many folders against one ledger: use a LedgerIndex."""
    return LedgerIndex(rows, cmap).row(folder)


def _xlsx_rows(path):
    try:
        with whole_files.open_read(path) as raw:
            return xlsx_reader.read(raw)
    except OSError as exc:
        raise Refusal(f"读取台账失败: {causes.cause_of(exc)}")
    except xlsx_reader.NoSheet:
        raise Refusal(f"台账没有工作表: {path}")
    except ValueError:
        raise Refusal(f"读取台账失败: 不是有效的 xlsx 文件: {path}")
