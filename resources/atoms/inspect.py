"""Inspections of a batch output folder.

    python -m atoms.inspect --output O
    python -m atoms.inspect --party-id X --output O --docx
    python -m atoms.inspect --party-id X --output O --evidence

The dashboard lists every case of the batch whose output folder O is (its
case folders, byte-wise, then any other case data folder under files/), each
with the flags of the steps done, and the three case tables; all read from the
files that are in O now. A case gets its `party_id` once its basic.json
exists. `court_filing` comes from files/<id>/court_filing.json when the
filing side has written one. --docx and --evidence read one case's complaint
or evidence catalogue back.
"""

import html
import os
import re
import zipfile

from atoms._base import batch_store
from atoms._base import case_cache
from atoms._base import case_store
from atoms._base import causes
from atoms._base import flags
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import run_result
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._court import record as court_record
from atoms._tables import table_data


VALUES = ("output", "party-id")
BOOLS = ("docx", "evidence")


def case_row(out, pid, name, files, complaints, catalogues):
    row = {
        "name": name,
        "has_index": files.has("index.json"),
        "has_docx": pid in complaints,
        "has_evidence": pid in catalogues,
        "has_checks": files.has("checks.json"),
        "has_jurisdiction": files.has("jurisdiction.json"),
    }
    basic = files.json("basic.json")
    if isinstance(basic, dict):
        row["party_id"] = pid
        row["name"] = case_store.text_of(basic.get("被告名称")) or name
    filing = court_record.live(out, pid, files.json("court_filing.json"))
    if filing:
        row["court_filing"] = filing
    return row


def _index_name(files):
    for file in ("index.json", "basic.json"):
        value = files.json(file)
        if isinstance(value, dict) and isinstance(value.get("被告名称"), str):
            return value["被告名称"]
    return ""


def dashboard(out):
    """Each case's data files are read once, for its row and its table rows
    alike, and only when they changed since the last read (case_cache)."""
    record = batch_store.batch_of_output(out)
    complaints = case_store.document_ids(out, case_store.COMPLAINTS, ".docx")
    catalogues = case_store.document_ids(out, case_store.CATALOGUES, ".pdf")
    cache = case_cache.CaseCache(out)
    own = {pid: [folder, name] for folder, pid, name in (_batch_cases(record, cache) if record else [])}
    pids = table_data.listed_ids(out, list(own))
    tables = table_data.TableBuilder(out, complaints, catalogues)
    rows = []
    for pid in pids:
        row, table_rows = _case(out, pid, own.get(pid), tables, cache)
        rows.append(row)
        if table_rows:
            # The tables' rules and worked-out columns go over the rows below: the kept ones stay as made.
            tables.take([dict(r) for r in table_rows])
    cache.save()
    config = {"output_dir": out, "cases_dir": "", "taizhang_path": "", "batch": ""}
    if record:
        ledger = record.get("taizhang_path") or ""
        config.update(
            batch=record["name"],
            cases_dir=paths.from_root(record["cases_dir"]),
            taizhang_path=paths.from_root(ledger) if ledger else "",
            jurisdiction_basis=record.get("jurisdiction_basis") or "被告所在地",
            jurisdiction_court=record.get("jurisdiction_court") or "",
        )
    return {"ok": True, "batch": config["batch"], "cases": rows, "tables": tables.result(), "config": config}


# The cache's key of the batch's own cases: no case identifier has a "/".
BATCH_KEY = "/batch"


def _batch_cases(record, cache):
    """[folder, party_id, debtor's name] of the batch's own cases: the cases
    folder walked and the ledger read only when one of them changed (the
    folders walked are the case folders and the folders above them)."""
    cases_dir = paths.from_root(record.get("cases_dir") or "")
    ledger = record.get("taizhang_path") or ""
    inputs = [record, paths.from_root(ledger) if ledger else ""]
    made = cache.take(BATCH_KEY, cases_dir, inputs)
    if made is not None:
        return made
    made = [list(case) for case in table_data.batch_cases(record)]
    walked = {os.path.dirname(folder) for folder, _, _ in made} | {folder for folder, _, _ in made}
    for folder in list(walked):
        while folder:
            folder = os.path.dirname(folder)
            walked.add(folder)
    walked.discard("")
    parts = sorted(walked) + ([paths.from_root(ledger)] if ledger else [])
    # Without any case the folder may not be there at all: that is read again each time.
    cache.keep(BATCH_KEY, cases_dir, parts, inputs, made, settled=bool(made))
    return made


def _case(out, pid, listed, tables, cache):
    """The case's row and its table rows (None before its basic.json); `listed`
    is [folder, debtor's name] for a case of the batch's own."""
    folder = case_store.data_dir(out, pid)
    inputs = [listed, pid in tables.complaints, pid in tables.catalogues, tables.courts.get(pid)]
    made = cache.take(pid, folder, inputs)
    if made is not None:
        return made["row"], made["tables"]
    data = case_store.CaseFiles(out, pid)
    if listed:
        row = {
            **case_row(out, pid, listed[1], data, tables.complaints, tables.catalogues),
            "folder": listed[0],
        }
    else:
        row = {
            **case_row(out, pid, _index_name(data), data, tables.complaints, tables.catalogues),
            "party_id": pid,
        }
    table_rows = tables.rows_of(pid, data.json)
    # A filing under way may end any moment without a file of the case changing.
    settled = not court_record.running(data.json("court_filing.json"))
    made = {"row": row, "tables": table_rows and [dict(r) for r in table_rows]}
    cache.keep(pid, folder, data.read_names(), inputs, made, settled)
    return row, table_rows


def docx(out, pid):
    path = case_store.document_path(out, case_store.COMPLAINTS, ".docx", pid)
    if not path:
        raise Refusal(f"未找到起诉状：{pid}")
    case_store.contained(out, path)
    try:
        with whole_files.open_read(path) as f, zipfile.ZipFile(f) as z:
            xml = z.read("word/document.xml").decode("utf-8")
    except OSError as exc:
        raise Refusal(f"起诉状无法读取：{causes.os_failure(exc)}")
    except (KeyError, zipfile.BadZipFile, UnicodeDecodeError):
        raise Refusal(f"起诉状无法读取：不是有效的 Word 文档：{path}")

    paragraphs = [
        "".join(html.unescape(t) for t in re.findall(r"<w:t[^>]*>(.*?)</w:t>", p))
        for p in re.findall(r"<w:p>(.*?)</w:p>", xml)
    ]
    return {
        "ok": True,
        "party_id": pid,
        "path": path,
        "size": os.path.getsize(path),
        "paragraphs": paragraphs,
        "parties": [p for p in paragraphs if re.match(r"(原告|被告|委托)", p)],
    }


def evidence(out, pid):
    path = case_store.document_path(out, case_store.CATALOGUES, ".pdf", pid)
    if not path:
        raise Refusal(f"未找到证据目录：{pid}")
    case_store.contained(out, path)
    try:
        with whole_files.open_read(path) as f:
            data = f.read()
    except OSError as exc:
        raise Refusal(f"证据目录无法读取：{causes.os_failure(exc)}")
    if not data.startswith(b"%PDF-"):
        raise Refusal(f"证据目录不是 PDF 文件：{path}")
    lines = []
    for hexed in re.findall(rb"<([0-9A-F]+)> Tj", data):
        try:
            lines.append(bytes.fromhex(hexed.decode("ascii")).decode("utf-16-be"))
        except ValueError:
            continue
    return {
        "ok": True,
        "party_id": pid,
        "path": path,
        "size": len(data),
        "pages": len(re.findall(rb"/Type /Page\b", data)),
        "title": lines[0] if lines else "",
        "entries": lines[1:],
    }


def run(argv):
    _, opts = flags.parse(argv, values=VALUES, bools=BOOLS)
    out = flags.need(opts, "output")
    if opts.get("docx") and opts.get("evidence"):
        raise Refusal("--docx 与 --evidence 不能同时使用")
    if opts.get("docx") or opts.get("evidence"):
        pid = name_checks.check_name(flags.need(opts, "party-id"), "案件识别码")
        return docx(out, pid) if opts.get("docx") else evidence(out, pid)
    if "party-id" in opts:
        raise Refusal("--party-id 只能与 --docx 或 --evidence 一起使用")
    return dashboard(out)


if __name__ == "__main__":
    run_result.main(run)
