"""Writing matched scans into their cases, for atoms.backfill.

Every write stays inside `files/<party_id>/` of a case of the batch, takes a
name checked like any new file name, and writes its file whole under a
hidden name that becomes the file's own only when complete, never over
anything: a scan never overwrites, and the archive never replaces an earlier
copy.

A row's file and its index entry are two writes, so a run killed between
them leaves the file unlisted: the next apply of the row finds the scan's
own bytes at its target and lists that file instead of refusing it.

The entry says it was put into the case by the user (ADDED: how, "add" or
"replace"; REPLACED: the case files a replacing scan put aside), so that the
split, which lists a case's files anew from its folder, keeps it and
neither overwrites the scan nor brings back what it replaced.
"""
import os

from atoms._backfill.match import SHORT_NAMES, extension
from atoms._base import case_store
from atoms._base import causes
from atoms._base import discovery
from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


ARCHIVE = "_archive"
ADDED = "用户放入"
REPLACED = "顶替"
_CATEGORIES = {
    "借款合同": "借款合同",
    "身份证": "身份证明",
    "身份核查": "身份证明",
    "营业执照": "身份证明",
    "还款明细": "还款流水",
    "催收记录": "催收记录",
    "民事起诉状": "民事起诉状",
    "起诉状": "民事起诉状",
}


class RowError(Exception):
    """Why one row was not written; the other rows go on."""


def checked_target(name):
    try:
        return name_checks.check_new_name(name if isinstance(name, str) else "", "目标文件名")
    except Refusal as refusal:
        raise RowError(str(refusal))


def _free_name(folder, name):
    """`name`, or "stem (n).ext" for the first n not taken in `folder`."""
    ext = extension(name)
    stem = name[: -len(ext)] if ext else name
    candidate, n = name, 1
    while os.path.lexists(os.path.join(folder, candidate)):
        candidate = f"{stem} ({n}){ext}"
        n += 1
    return candidate


def copy_exclusive(src, dst):
    """Copy `src` to a new file `dst`; an existing `dst` is an error, a failed copy leaves nothing."""
    try:
        whole_files.copy_whole(src, dst, new=True, follow=True)
    except FileExistsError:
        raise RowError(f"目标文件已存在（未覆盖）：{os.path.basename(dst)}")
    except OSError as exc:
        raise RowError(f"写入失败：{causes.os_failure(exc)}")


def archive_copy(src, folder):
    """Copy `src` into the case's archive under a name no earlier copy holds."""
    archive = os.path.join(folder, ARCHIVE)
    os.makedirs(archive, exist_ok=True)
    for _ in range(100):
        dst = os.path.join(archive, _free_name(archive, os.path.basename(src)))
        try:
            copy_exclusive(src, dst)
            return
        except RowError:
            if not os.path.lexists(dst):
                raise
            continue  # taken between the look and the write: the next free name
    raise RowError(f"留档失败：{os.path.basename(src)}")


def archive_move(path, folder):
    """Move a case file into the archive, in one step that replaces nothing."""
    archive = os.path.join(folder, ARCHIVE)
    os.makedirs(archive, exist_ok=True)
    for _ in range(100):
        dst = os.path.join(archive, _free_name(archive, os.path.basename(path)))
        try:
            whole_files.rename_new(path, dst)
        except FileExistsError:
            continue
        except OSError:
            archive_copy(path, folder)
            os.unlink(path)
        return
    raise RowError(f"留档失败：{os.path.basename(path)}")


def holds_copy(path, src):
    """True when `path` is a regular file, not a link, with exactly the bytes
    of `src`: the file an earlier apply of the same row wrote."""
    try:
        with whole_files.open_read(path, follow=False) as have, whole_files.open_read(src) as want:
            if os.fstat(have.fileno()).st_size != os.fstat(want.fileno()).st_size:
                return False
            while True:
                chunk = want.read(whole_files.COPY_CHUNK)
                if have.read(whole_files.COPY_CHUNK) != chunk:
                    return False
                if not chunk:
                    return True
    except OSError:
        return False


def _same_stem(folder, short):
    """Material files of `folder` named `short` with any extension."""
    return [
        e.path
        for e in discovery.material_files(folder)
        if e.name == short or (e.name.startswith(short + ".") and "." not in e.name[len(short) + 1 :])
    ]


def _put_aside(out, folder, party_id, kind, target, written):
    """Before a replacing scan takes `target`: the case files it replaces go
    into the archive (a generated complaint only as a copy); their names."""
    short = SHORT_NAMES.get(kind) or os.path.splitext(target)[0]
    replaced = _same_stem(folder, short) + (
        [os.path.join(folder, target)] if os.path.isfile(os.path.join(folder, target)) else []
    )
    fresh = [os.path.basename(p) for p in replaced if os.path.basename(p) in written]
    if fresh:
        raise RowError(f"本次回填已有一行写入「{fresh[0]}」，不会把它替换留档，未写入：{target}")
    if kind in ("民事起诉状", "起诉状"):
        # The generated complaint stays where the steps read it; the
        # archive keeps a copy beside the scan.
        generated = case_store.document_path(out, case_store.COMPLAINTS, ".docx", party_id)
        if generated:
            archive_copy(generated, folder)
    for old in replaced:
        if os.path.exists(old):
            archive_move(old, folder)
    return list(dict.fromkeys(os.path.basename(p) for p in replaced))


def write_row(out, folder, party_id, row, written=()):
    """Write one assigned row; the material entry it registers. `written`
    names the files earlier rows of the same apply wrote into this case: a
    row that would take or archive one of them is refused before anything
    moves."""
    scan = row.get("file")
    if not isinstance(scan, str) or not os.path.isfile(scan):
        raise RowError("扫描件不存在或不是文件")
    target = checked_target(row.get("target_filename"))
    if target in written:
        raise RowError(f"本次回填已有一行写入「{target}」，未写入")
    kind = row.get("doc_type") if isinstance(row.get("doc_type"), str) else ""
    at = os.path.join(folder, target)
    action = "replace" if row.get("action") == "replace" else "add"
    replaced = []
    # The scan's own bytes at the target: an earlier apply of this row wrote
    # it and ended before listing it, after it had put aside what it replaced.
    if not holds_copy(at, scan):
        if action == "replace":
            replaced = _put_aside(out, folder, party_id, kind, target, written)
        copy_exclusive(scan, at)
    entry = {"文件": target, "文件名": target, "类别": _CATEGORIES.get(kind, "其他材料"), "页数": 1, ADDED: action}
    if replaced:
        entry[REPLACED] = replaced
    proof = row.get("证明事项")
    if isinstance(proof, str) and proof.strip():
        entry["证明目的"] = proof.strip()
    return entry


def register(folder, entries):
    """Add the written files to the case's index (an entry of the same file is
    replaced, keeping what it had put aside: a second apply of a row finds
    its scan in place and puts nothing aside)."""
    if entries:
        # Under the lock the split rewrites the index with: the entry is
        # either in the index it reads or added to the one it wrote.
        with state_files.locked():
            _register(folder, entries)


def _register(folder, entries):
    index = case_store.load_index(folder)
    if index is None:
        return
    earlier = {m.get("文件"): m for m in index.get("材料") or [] if isinstance(m, dict)}
    for entry in entries:
        prior = (earlier.get(entry["文件"]) or {}).get(REPLACED)
        aside = (prior if isinstance(prior, list) else []) + entry.get(REPLACED, [])
        if aside:
            entry[REPLACED] = list(dict.fromkeys(n for n in aside if isinstance(n, str)))
    names = {e["文件"] for e in entries}
    listed = [m for m in index.get("材料") or [] if not (isinstance(m, dict) and m.get("文件") in names)]
    index["材料"] = listed + entries
    case_store.save_index(folder, index)
