"""What the materials corrections do to a case's files at once: a rename, a
merge into a new PDF, pages taken out into a new PDF, and the upload flags;
and what the stored renames make of the names of a case's files, which the
split lays over the files it copies.
Each makes its new file whole under a hidden name and gives it its name
only when complete, never over an existing one, keeps the source files, and
refuses names with "/", "\\", ".." or control characters.
With `--scope batch` every case of the batch is worked on; a case where a
file is missing is skipped and reported.
"""
import os

from atoms._backfill import write as backfill_write
from atoms._base import case_store
from atoms._base import causes
from atoms._base import discovery
from atoms._base import name_checks
from atoms._base import pdf_files
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._documents import targets as doc_targets
from atoms._tables import table_data


# On the register entry of a file a 改名 rule named: the case folder's file
# it is a copy of.
RENAMED_FROM = "改名自"


class CaseSkip(Exception):
    """This operation does not fit this case (no such file): skipped, not failed."""


def _pick(names, target):
    """The one of `names` that `target` names: the file of that very name,
    else the only one it hits."""
    hit = [n for n in names if doc_targets.hits(target, n)]
    if target in hit:
        return target
    if not hit:
        raise CaseSkip(f"没有文件「{target}」")
    if len(hit) > 1:
        raise Refusal(f"「{target}」对应多个文件：{'、'.join(hit)}")
    return hit[0]


def _one(folder, target):
    return _pick([e.name for e in discovery.material_files(folder) if case_store.is_material(e.name)], target)


def _new_name(value, ext):
    name = name_checks.check_new_name(case_store.text_of(value).strip(), "新文件名")
    if not os.path.splitext(name)[1]:
        name += ext
    if not case_store.is_material(name):
        raise Refusal(f"不能用作材料文件名：{name}")
    return name


def _write_new(folder, name, data):
    path = os.path.join(folder, name)
    try:
        whole_files.write_bytes(path, data, new=True)
    except FileExistsError:
        raise Refusal(f"目标文件已存在（未覆盖）：{name}")
    return path


def _register(folder, name, like, proof):
    index = case_store.load_index(folder)
    if index is None:
        return
    entry = {"文件": name, "文件名": name, "类别": (like or {}).get("类别") or "其他材料", "页数": 1}
    if proof:
        entry["证明目的"] = proof
    index["材料"] = [m for m in index.get("材料") or [] if not (isinstance(m, dict) and m.get("文件") == name)]
    index["材料"].append(entry)
    case_store.save_index(folder, index)


def _registered(folder, name):
    index = case_store.load_index(folder) or {}
    return next((m for m in index.get("材料") or [] if isinstance(m, dict) and m.get("文件") == name), None)


def rename(folder, op):
    old = _one(folder, op["target"])
    new = _new_name(op.get("value"), os.path.splitext(old)[1])
    try:
        whole_files.rename_new(os.path.join(folder, old), os.path.join(folder, new))
    except FileExistsError:
        raise Refusal(f"目标文件已存在（未覆盖）：{new}")
    with state_files.locked():
        index = case_store.load_index(folder)
        if index is not None:
            for m in index.get("材料") or []:
                if isinstance(m, dict) and m.get("文件") == old:
                    m["文件"] = m["文件名"] = new
                    if not m.get(backfill_write.ADDED):
                        # The split's copy of a source file: the next split
                        # copies that source again, under the rule's name.
                        m.setdefault(RENAMED_FROM, old)
            index["不上传文件"] = [new if n == old else n for n in index.get("不上传文件") or []]
            case_store.save_index(folder, index)
    return {"action": "改名", "from": old, "to": new}


def rule_name(rule, old):
    """The name a 改名 rule gives the file `old`, or None when it is unfit."""
    try:
        return _new_name(rule.get("value"), os.path.splitext(old)[1])
    except Refusal:
        return None


def renamed(names, rules, taken=()):
    """{source name: new name}: what the stored 改名 `rules` make of a case's
    material files `names` (as its folder holds them), each rule laid in
    its order over the names the earlier ones gave, as apply carried them
    out. A rule that names no file, or more than one, or would give a name
    already taken (by another file or in `taken`) or unfit for a material,
    renames nothing in this case."""
    now = {n: n for n in names}
    for rule in rules:
        if rule.get("type") != "改名":
            continue
        current = list(now.values())
        try:
            old = _pick(current, rule.get("target"))
        except (CaseSkip, Refusal):
            continue
        new = rule_name(rule, old)
        if new and new != old and new not in current and new not in taken:
            source = next(s for s, n in now.items() if n == old)
            now[source] = new
    return {s: n for s, n in now.items() if s != n}


def merge(folder, op):
    names = [_one(folder, t) for t in doc_targets.targets(op)]
    if len(set(names)) < 2:
        raise Refusal("合并至少需要两个不同的文件")
    pages = []
    for name in names:
        try:
            pages += pdf_files.pages_of(os.path.join(folder, name))
        except pdf_files.PageError as exc:
            raise Refusal(f"{name}：{exc}")
    new = _new_name(op.get("value"), ".pdf")
    if not new.lower().endswith(".pdf"):
        raise Refusal(f"合并结果须为 PDF：{new}")
    _write_new(folder, new, pdf_files.pdf_bytes(pages))
    _register(folder, new, _registered(folder, names[0]), case_store.text_of(op.get("证明事项")).strip())
    return {"action": "拆分合并", "sources": names, "to": new, "pages": len(pages)}


def extract(folder, op):
    name = _one(folder, op["target"])
    numbers = op.get("pages") if isinstance(op.get("pages"), list) else []
    if not numbers:
        raise Refusal("拆分抽页缺少页码")
    try:
        pages = pdf_files.pick(pdf_files.pages_of(os.path.join(folder, name)), numbers, name)
    except pdf_files.PageError as exc:
        raise Refusal(str(exc))
    new = _new_name(op.get("value"), ".pdf")
    if not new.lower().endswith(".pdf"):
        raise Refusal(f"抽页结果须为 PDF：{new}")
    _write_new(folder, new, pdf_files.pdf_bytes(pages))
    _register(folder, new, _registered(folder, name), case_store.text_of(op.get("证明事项")).strip())
    return {"action": "拆分抽页", "source": name, "to": new, "pages": numbers}


def flag(folder, op, off):
    index = case_store.load_index(folder, "案件尚未完成材料识别（缺少 index.json）")
    names = [_one(folder, t) for t in doc_targets.targets(op)]
    marked = case_store.not_uploaded_names(index)
    marked = [n for n in marked if n not in names] if off else marked + names
    case_store.set_not_uploaded(index, marked)
    case_store.save_index(folder, index)
    return {"action": op["type"], "files": names}


WORKERS = {
    "改名": rename,
    "拆分合并": merge,
    "拆分抽页": extract,
    "不上传": lambda f, op: flag(f, op, False),
    "恢复上传": lambda f, op: flag(f, op, True),
}


def _batch_cases(batch):
    return [pid for _folder, pid, _name in table_data.batch_cases(case_store.batch_record(batch))]


def carry_out(batch, opts, ops):
    out = case_store.batch_output(batch)
    if opts.get("scope") == "batch":
        report = {"executed": [], "skipped": [], "errors": []}
        done = 0
        for pid in _batch_cases(batch):
            try:
                folder = case_store.case_folder(out, pid)
            except Refusal:
                continue
            for op in ops:
                try:
                    report["executed"].append({"party_id": pid, **WORKERS[op["type"]](folder, op)})
                    done += 1
                except CaseSkip as skip:
                    report["skipped"].append({"party_id": pid, "reason": str(skip)})
                except (Refusal, OSError) as exc:
                    report["errors"].append({"party_id": pid, "err": causes.reason_of(exc)})
        return {"split_batch_report": report, "_done": done}
    pid = opts.get("party-id") or ""
    if not pid:
        raise Refusal("改名、拆分与上传标记须在案件内执行（缺少 --party-id），或用「应用（全批次逐案件）」")
    folder = case_store.case_folder(out, pid)
    results = []
    for op in ops:
        try:
            results.append(WORKERS[op["type"]](folder, op))
        except CaseSkip as skip:
            raise Refusal(str(skip))
    return {"split_results": [r for r in results if r["action"] in ("拆分合并", "拆分抽页")], "_done": len(results)}
