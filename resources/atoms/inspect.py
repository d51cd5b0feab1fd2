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
import os
import re

from atoms import _case as C
from atoms import _court_record as F
from atoms import _standin as S
from atoms import _tables as T
from atoms import batch as B

VALUES = ("output", "party-id")
BOOLS = ("docx", "evidence")


def _same_folder(a, b):
    return os.path.normpath(os.path.abspath(a)) == os.path.normpath(os.path.abspath(b)) or os.path.realpath(
        a
    ) == os.path.realpath(b)


def batch_of_output(out):
    """The stored record of the batch whose output folder `out` is, or None."""
    for record in B.records():
        if record.get("output_dir") and _same_folder(S.from_root(record["output_dir"]), out):
            return record
    return None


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
        row["name"] = C.text_of(basic.get("被告名称")) or name
    filing = F.live(out, pid, files.json("court_filing.json"))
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
    """Each case's data files are read once, for its row and its table rows alike."""
    record = batch_of_output(out)
    complaints = C.document_ids(out, C.COMPLAINTS, ".docx")
    catalogues = C.document_ids(out, C.CATALOGUES, ".pdf")
    own = {pid: (folder, name) for folder, pid, name in (T.batch_cases(record) if record else [])}
    pids = T.listed_ids(out, list(own))
    tables = T.TableBuilder(out, complaints, catalogues)
    rows = []
    for pid in pids:
        files = C.CaseFiles(out, pid)
        if pid in own:
            folder, name = own[pid]
            rows.append({**case_row(out, pid, name, files, complaints, catalogues), "folder": folder})
        else:
            rows.append(
                {**case_row(out, pid, _index_name(files), files, complaints, catalogues), "party_id": pid}
            )
        tables.add(pid, files.json)
    config = {"output_dir": out, "cases_dir": "", "taizhang_path": "", "batch": ""}
    if record:
        ledger = record.get("taizhang_path") or ""
        config.update(
            batch=record["name"],
            cases_dir=S.from_root(record["cases_dir"]),
            taizhang_path=S.from_root(ledger) if ledger else "",
            jurisdiction_basis=record.get("jurisdiction_basis") or "被告所在地",
            jurisdiction_court=record.get("jurisdiction_court") or "",
        )
    return {"ok": True, "batch": config["batch"], "cases": rows, "tables": tables.result(), "config": config}


def docx(out, pid):
    import zipfile

    path = C.document_path(out, C.COMPLAINTS, ".docx", pid)
    if not path:
        raise S.Refusal(f"未找到起诉状：{pid}")
    C.contained(out, path)
    try:
        with S.open_read(path) as f, zipfile.ZipFile(f) as z:
            xml = z.read("word/document.xml").decode("utf-8")
    except OSError as exc:
        raise S.Refusal(f"起诉状无法读取：{S.os_failure(exc)}")
    except (KeyError, zipfile.BadZipFile, UnicodeDecodeError):
        raise S.Refusal(f"起诉状无法读取：不是有效的 Word 文档：{path}")
    import html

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
    path = C.document_path(out, C.CATALOGUES, ".pdf", pid)
    if not path:
        raise S.Refusal(f"未找到证据目录：{pid}")
    C.contained(out, path)
    try:
        with S.open_read(path) as f:
            data = f.read()
    except OSError as exc:
        raise S.Refusal(f"证据目录无法读取：{S.os_failure(exc)}")
    if not data.startswith(b"%PDF-"):
        raise S.Refusal(f"证据目录不是 PDF 文件：{path}")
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
    _, opts = S.parse(argv, values=VALUES, bools=BOOLS)
    out = S.need(opts, "output")
    if opts.get("docx") and opts.get("evidence"):
        raise S.Refusal("--docx 与 --evidence 不能同时使用")
    if opts.get("docx") or opts.get("evidence"):
        pid = S.check_name(S.need(opts, "party-id"), "案件识别码")
        return docx(out, pid) if opts.get("docx") else evidence(out, pid)
    if "party-id" in opts:
        raise S.Refusal("--party-id 只能与 --docx 或 --evidence 一起使用")
    return dashboard(out)


if __name__ == "__main__":
    S.main(run)
