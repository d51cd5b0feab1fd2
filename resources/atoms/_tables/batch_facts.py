"""A batch's context and a case's facts: what every step, and the case
tables, read first. Below both, so neither imports the other for them.

`open_batch(record)` gives the batch's folders, ledger and known cases;
`case_facts(ctx, folder)` what the ledger row and the case folder say of one
case; `party_id(folder)` its stable identifier.
"""

import hashlib
import os
import re

from atoms._base import batch_store
from atoms._base import case_store
from atoms._base import discovery
from atoms._base import ledger_file
from atoms._base import paths
from atoms._base.refusal import Refusal


PLAINTIFF = {"名称": "示例消费金融有限公司", "地址": "上海市黄浦区中山东一路18号", "法人姓名": "周明", "法人职位": "董事长"}
CATEGORIES = (
    ("合同", "借款合同", "证明原被告之间存在借款合同关系"),
    ("身份证", "身份证明", "证明被告的主体身份"),
    ("查询单", "逾期查询单", "证明被告逾期未还的事实及欠款金额"),
    ("流水", "还款流水", "证明原告已放款及被告的还款情况"),
    ("催收", "催收记录", "证明原告已向被告催收"),
)
# Ledger headers of the court's province, which few ledgers carry.
PROVINCE_HEADERS = ("法院省份", "管辖法院省份", "法院所在省份", "管辖省份")


def party_id(folder):
    """The case identifier: stable for a folder, the same on every run."""
    digest = hashlib.sha256(folder.encode("utf-8", "surrogateescape")).hexdigest()
    return "P" + digest[:12].upper()


# ---------------------------------------------------------------- batch and case


def open_batch(record):
    """What every step needs of a batch: folders, ledger and the known cases."""
    if not record.get("output_dir") or not record.get("cases_dir"):
        raise Refusal(f"批次配置不完整（缺少案件目录或输出目录）：{record.get('name', '')}")
    # A folder the stand-in makes is marked, so deleting the batch may take it.
    batch_store.record_made_output(record["name"], batch_store.ensure_output(record["output_dir"]))
    out = paths.from_root(record["output_dir"])
    cases_dir = paths.from_root(record["cases_dir"])
    if not os.path.isdir(cases_dir):
        raise Refusal(f"案件目录不存在：{cases_dir}")
    ledger = record.get("taizhang_path", "")
    headers, rows = ledger_file.read_ledger(paths.from_root(ledger)) if ledger else ([], [])
    discovered, undecodable = discovery.scan_case_folders(cases_dir)
    cmap = record.get("column_map") or ledger_file.column_map(headers)
    return {
        "out": out,
        "record": record,
        "cases_dir": cases_dir,
        "rows": rows,
        "headers": headers,
        "cmap": cmap,
        "ledger": ledger_file.LedgerIndex(rows, cmap),
        "discovered": discovered,
        "known": set(discovered) - undecodable,
        "undecodable": undecodable,
        "complaints": case_store.Documents(out, case_store.COMPLAINTS, ".docx"),
    }


def batch_for(opts, folder=None, pid=None):
    """The batch named by --batch; without one, the first batch holding the case."""
    if "batch" in opts:
        return case_store.batch_record(opts["batch"])
    for record in batch_store.records():
        folders = discovery.case_folders(paths.from_root(record["cases_dir"]))
        if folder in folders or (pid and any(party_id(f) == pid for f in folders)):
            return record
    raise Refusal(f"未指定批次，且没有批次包含该案件：{folder or pid}")


def folder_of(ctx, pid):
    """The case folder of identifier `pid` in this batch."""
    basic = case_store.read_case_json(ctx["out"], pid, "basic.json")
    folder = basic.get("案件目录") if isinstance(basic, dict) else None
    if folder in ctx["known"] and party_id(folder) == pid:
        return folder
    for folder in ctx["discovered"]:
        if folder in ctx["known"] and party_id(folder) == pid:
            return folder
    raise Refusal(f"案件不存在：{pid}（批次 {ctx['record']['name']}）")


def folder_problem(ctx, folder):
    """Why `folder` is no case folder this batch can process; None when it is one."""
    if folder in ctx["known"]:
        return None
    if folder in ctx["undecodable"]:
        # Listed under a replaced name, which opens nothing on disk.
        return discovery.NOT_UTF8.format(folder)
    return f"案件目录不存在：{folder}（批次 {ctx['record']['name']}）"


def check_folder(ctx, folder):
    problem = folder_problem(ctx, folder)
    if problem:
        raise Refusal(problem)
    return folder


# ---------------------------------------------------------------- case facts


def _ledger_fields(ctx, folder):
    """(the case's ledger row or {}, the value of a ledger field in it)."""
    row = ctx["ledger"].row(folder) or {}
    return row, lambda field: row.get(ctx["cmap"].get(field, ""), "")


def _guessed_name(folder):
    last = folder.rsplit("/", 1)[-1]
    return next(iter(re.findall(r"[\u4e00-\u9fff]{2,}", last)), "")


def case_name(ctx, folder):
    """The debtor's name of a case, as case_facts() gives it, without reading its folder."""
    _row, get = _ledger_fields(ctx, folder)
    return get("被告名称") or _guessed_name(folder)


def case_facts(ctx, folder):
    row, get = _ledger_fields(ctx, folder)
    guessed = _guessed_name(folder)
    path = os.path.join(ctx["cases_dir"], folder)
    materials, undecodable = [], []
    for entry in discovery.material_files(path):
        if not case_store.is_material(entry.name):
            # Named like a file the data folder keeps of its own (the index,
            # a filing record, chat memory): copied in, it would replace it.
            continue
        if not paths.decodable(entry.name):
            # Its name could be written nowhere: the steps refuse the case.
            undecodable.append(f"{folder}/{paths.shown(entry.name)}")
            continue
        category, purpose = "其他材料", "证明案件相关事实"
        for key, cat, why in CATEGORIES:
            if key in entry.name:
                category, purpose = cat, why
                break
        materials.append(
            {
                "文件": entry.name,
                "文件名": entry.name,
                "类别": category,
                "证明目的": purpose,
                "大小": entry.stat().st_size,
                "页数": 1,
            }
        )
    province = next((row.get(h, "") for h in PROVINCE_HEADERS if row.get(h)), "")
    return {
        "案件识别码": party_id(folder),
        "被告名称": get("被告名称") or guessed,
        "案件目录": folder,
        "台账匹配": bool(row),
        "path": path,
        "证件号码": get("证件号码"),
        "联系电话": get("联系电话"),
        "住址": get("住址"),
        "合同编号": get("合同编号"),
        "借款日期": get("借款日期"),
        "借款金额": get("借款金额"),
        "逾期本金": get("逾期本金"),
        "逾期利息": get("逾期利息"),
        "合同利率": get("合同利率"),
        "原告名称": get("原告名称") or PLAINTIFF["名称"],
        "约定管辖法院": get("约定管辖法院"),
        "法院省份": province,
        "材料": materials,
        "undecodable_files": undecodable,
    }
