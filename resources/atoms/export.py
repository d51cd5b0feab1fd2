"""Exports of a batch: the tables, zip packages and chosen files.

    python -m atoms.export tables --batch B --out-dir D
    python -m atoms.export batch --batch B --out P [--with-evidence]
    python -m atoms.export case --batch B --party-id X --out P
    python -m atoms.export files --batch B --out P --paths p1 [p2 ...]  (or --paths-file F)

Zip files and tables are written beside their destination under a hidden
name and take their name only when complete; they replace only a regular
file, never a link, a folder or a device. Nothing outside the batch output
folder is ever packed: links are resolved and a path that leaves the folder
is refused.
"""
import os
import shutil
import time
import zipfile

from atoms._base import case_store
from atoms._base import causes
from atoms._base import flags
from atoms._base import run_result
from atoms._base import stdout_lines
from atoms._base import whole_files
from atoms._base import xlsx_writer
from atoms._base.refusal import Refusal
from atoms._tables import table_data


ACTIONS = {
    "tables": (("batch", "out-dir"), ()),
    "batch": (("batch", "out"), ("with-evidence",)),
    "case": (("batch", "party-id", "out"), ()),
    "files": (("batch", "out"), ()),
}

DOC_FOLDERS = (case_store.COMPLAINTS, case_store.CATALOGUES)

# Already compressed: deflating them again costs time and gains nothing.
STORED = (".png", ".jpg", ".jpeg", ".pdf", ".zip", ".docx", ".xlsx", ".gz", ".rar", ".7z")
PROGRESS_LINES = 100


def _required(opts, action):
    flags.require(opts, ACTIONS[action][0])
    for flag in ("out", "out-dir"):
        if flag in opts and not opts[flag].strip():
            raise Refusal(f"--{flag} 不能为空")


def _split_paths(argv):
    """(argv without the paths, the paths): every argument after --paths is a
    path; `--paths-file F` names a file holding them instead (each ended by a
    NUL byte), for a list too long for the command line."""
    values = {f"--{v}" for v in ACTIONS["files"][0]}
    i = 1
    while i < len(argv):
        if argv[i] == "--paths":
            return argv[:i], argv[i + 1 :]
        if argv[i] == "--paths-file" and i + 1 < len(argv):
            return argv[:i] + argv[i + 2 :], flags.list_file(argv[i + 1], "--paths-file")
        i += 2 if argv[i] in values else 1
    return argv, None


# ---------------------------------------------------------------- members


def _regular(path):
    return os.path.isfile(path) and not os.path.islink(path)


def _folder_files(output, rel):
    """(arcname, path) of the regular files below `output/rel`, hidden entries and links skipped."""
    base = os.path.join(output, rel)
    found = []
    for here, dirs, files in os.walk(base, followlinks=False):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            path = os.path.join(here, name)
            if not name.startswith(".") and _regular(path):
                found.append((os.path.relpath(path, output).replace(os.sep, "/"), path))
    return found


def _documents(output):
    members = []
    for folder in DOC_FOLDERS:
        members += [(arc, path) for arc, path in _folder_files(output, folder) if arc.count("/") == 1]
    return members


def workbooks(output, record):
    """{table name: .xlsx bytes} of every table with rows: the three case tables
    as the dashboard shows them, then the jurisdiction report."""
    if not os.path.isdir(output):
        return {}  # nothing to read, and reading the batch would make the folder

    pids = table_data.listed_ids(output, [pid for _folder, pid, _name in table_data.batch_cases(record)])
    cases = table_data.case_tables(output, pids)
    tables = [(name, cases[key]) for name, key in table_data.NAMES]
    tables.append((table_data.REPORT, table_data.jurisdiction_report(output, pids)))
    books = {}
    for name, rows in tables:
        if rows:
            headers = list(rows[0])
            books[name] = xlsx_writer.workbook_bytes(
                name, headers, [[r.get(h, "") for h in headers] for r in rows]
            )
    return books


def table_names():
    return [name for name, _key in table_data.NAMES] + [table_data.REPORT]


# ---------------------------------------------------------------- zip writing


def _progress(i, total, arc):
    step = max(1, total // PROGRESS_LINES)
    if i == total or i % step == 0:
        stdout_lines.say(f"[export] {i}/{total} {arc}")


def _write_zip(out, members):
    """Write `members` ((arcname, path or bytes)) to `out`; the result keys of a package."""
    out = os.path.abspath(out)
    if os.path.isdir(out):
        raise Refusal(f"目标是目录：{out}")
    try:
        whole_files.check_target(out)
    except OSError as exc:
        raise Refusal(f"写入导出文件失败: {causes.os_failure(exc)}")
    stdout_lines.say(f"[export] 共 {len(members)} 个文件 → {out}")
    try:
        with whole_files.whole_file(out, only_file=True, suffix=".zip") as f, zipfile.ZipFile(
            f, "w", allowZip64=True
        ) as z:
            for i, (arc, source) in enumerate(members, 1):
                kind = zipfile.ZIP_STORED if arc.lower().endswith(STORED) else zipfile.ZIP_DEFLATED
                if isinstance(source, bytes):
                    z.writestr(zipfile.ZipInfo(arc, date_time=_now_tuple()), source, compress_type=kind)
                else:
                    _pack(z, source, arc, kind)
                _progress(i, len(members), arc)
    except OSError as exc:
        raise Refusal(f"写入导出文件失败: {causes.os_failure(exc)}")
    size = os.path.getsize(out)
    return {"ok": True, "out": out, "count": len(members), "size_mb": round(size / 1048576, 2)}


def _pack(z, source, arc, kind):
    """One file into the zip, read as a regular file only (S.open_read)."""
    with whole_files.open_read(source) as f:
        info = zipfile.ZipInfo.from_file(source, arc)
        info.compress_type = kind
        with z.open(info, "w") as dst:
            shutil.copyfileobj(f, dst, 1 << 20)


def _now_tuple():
    return time.localtime()[:6]


def _without(members, out):
    """Leaves out the destination itself when it lies inside the packed folders."""
    target = os.path.realpath(os.path.abspath(out))
    return [(arc, src) for arc, src in members if isinstance(src, bytes) or os.path.realpath(src) != target]


# ---------------------------------------------------------------- actions


def do_tables(opts):
    record = case_store.batch_record(opts["batch"])
    output = case_store.output_of(record)
    out_dir = os.path.abspath(opts["out-dir"])
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise Refusal(f"目标不是目录：{out_dir}")
    books = workbooks(output, record)
    targets = {name: os.path.join(out_dir, name + ".xlsx") for name in books}
    try:
        # Every target is checked before any is written, as a package's is:
        # a refused export leaves the chosen folder as it was.
        for path in targets.values():
            whole_files.check_target(path)
        for name, data in books.items():
            whole_files.write_bytes(targets[name], data, only_file=True)
    except OSError as exc:
        raise Refusal(f"写入导出文件失败: {causes.os_failure(exc)}")
    missing = [name for name in table_names() if name not in books]
    return {
        "ok": True,
        "out_dir": out_dir,
        "count": len(books),
        "missing": missing,
        "files": [name + ".xlsx" for name in books],
    }


def do_batch(opts):
    record = case_store.batch_record(opts["batch"])
    output = case_store.output_of(record)
    if not os.path.isdir(output):
        raise Refusal(f"批次输出目录不存在：{output}")
    members = [(name + ".xlsx", data) for name, data in workbooks(output, record).items()]
    members += _documents(output)
    if opts.get("with-evidence"):
        members += _folder_files(output, "files")
    members = _without(members, opts["out"])
    if not members:
        raise Refusal("批次还没有可导出的内容（先运行处理步骤）")
    return _write_zip(opts["out"], members)


def do_case(opts):
    output = case_store.batch_output(opts["batch"])
    party_id = opts["party-id"]
    folder = case_store.case_folder(output, party_id)
    # The same materials as the cloud upload sends: none flagged "不上传".
    kept = case_store.not_uploaded(case_store.load_index(folder))
    members = []
    for arc, path in _folder_files(folder, ""):
        if "/" in arc or (case_store.is_material(arc) and arc not in kept):
            members.append(("材料/" + arc, path))
    for doc_folder, name in case_store.case_documents(output, party_id):
        path = os.path.join(output, doc_folder, name)
        if _regular(path):
            members.append((f"{doc_folder}/{name}", path))
    members = _without(members, opts["out"])
    if not members:
        raise Refusal(f"案件没有可导出的材料：{party_id}")
    return _write_zip(opts["out"], members)


def do_files(opts, paths):
    if not paths:
        raise Refusal("未选择任何文件")
    output = case_store.batch_output(opts["batch"])
    real_output = os.path.realpath(output)
    members, seen = [], set()
    for path in paths:
        real = case_store.contained(output, path)
        if not os.path.exists(real):
            raise Refusal(f"文件不存在：{path}")
        if not os.path.isfile(real):
            raise Refusal(f"不是文件：{path}")
        if real in seen:
            continue
        seen.add(real)
        members.append((os.path.relpath(real, real_output).replace(os.sep, "/"), real))
    return _write_zip(opts["out"], members)


def run(argv):
    argv, paths = list(argv), None
    if argv and argv[0] == "files":
        argv, paths = _split_paths(argv)
    action, opts = flags.parse(argv, actions=ACTIONS)
    _required(opts, action)
    if action == "tables":
        return do_tables(opts)
    if action == "batch":
        return do_batch(opts)
    if action == "case":
        return do_case(opts)
    return do_files(opts, paths or [])


if __name__ == "__main__":
    run_result.main(run)
