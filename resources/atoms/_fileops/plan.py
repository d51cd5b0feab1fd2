"""Expanding file operations into per-file actions, from the files there now.

Every action has `case`, `case_name`, `src`, `dst`, `status` ("ok", "missing",
"conflict", "error"), `move`, `external`, `note`, and `op`, the operation's
type, which the apply reports failures under. A relative destination folder
lies in the batch output folder. Outside files a plan names (the `files`
aliases of "复制到各案件") are recorded for the batch, so that apply takes
them from this batch's plans only.
"""
import os

from atoms._base import alias_store
from atoms._base import case_store
from atoms._base import discovery
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._tables import table_data


# Folders of a case where "位置" may point: the case materials (the case's
# own folder and its data folder) or one of the document folders.
MATERIALS = "案件材料"

DOCUMENT_FOLDERS = (case_store.COMPLAINTS, case_store.CATALOGUES)


def batch_places(record):
    """(output folder, cases folder) of a batch, both absolute."""
    return case_store.output_of(record), paths.from_root(record.get("cases_dir") or "")


def outside_record(batch):
    return state_files.state_path("fileops", name_checks.check_name(batch, "批次名") + ".json")


def recorded_outside(batch):
    value = whole_files.read_json(outside_record(batch), {})
    paths = value.get("sources") if isinstance(value, dict) else None
    return set(p for p in paths if isinstance(p, str)) if isinstance(paths, list) else set()


def record_outside(batch, paths):
    if not paths:
        return
    with state_files.locked():
        known = recorded_outside(batch) | set(paths)
        whole_files.write_json(
            outside_record(batch), {"sources": sorted(known), "updated_at": state_files.now_iso()}
        )


def refusal_of(name, what, check=name_checks.check_file_name):
    """The text of the refusal of a name about to be made, or None."""
    try:
        check(name, what)
    except Refusal as refusal:
        return str(refusal)
    return None


def check_names_made(roots, dst):
    """Refuse a file action whose destination `dst` would hold a name that is
    not one plain new name: every component below the batch folder it lies in
    (`roots`: the output and cases folders), the case's own folder included,
    else its last component alone. The plan marks what the apply would refuse
    by this one check, with the same text."""
    base = next((r for r in roots if r and paths.inside(r, os.path.dirname(dst))), None)
    parts = os.path.relpath(dst, os.path.normpath(base)).split(os.sep) if base else [os.path.basename(dst)]
    for part in parts[:-1]:
        name_checks.check_file_name(part, "文件夹名")
    name_checks.check_file_name(parts[-1], "文件名")


def has_dotdot(path):
    return ".." in path.replace("\\", "/").split("/")


def expand_name(template, case_name, pid, index):
    """A name template: {姓名}, {案件识别码}, {序号} or the bare words 姓名 / 案件识别码."""
    out = template.replace("{姓名}", case_name).replace("{案件识别码}", pid).replace("{序号}", str(index))
    return out.replace("案件识别码", pid).replace("姓名", case_name)


def with_ext(name, src):
    """`name` keeps the source's extension unless it has one already."""
    ext = os.path.splitext(src)[1]
    return name if not ext or name.endswith(ext) else name + ext


def case_files(out, cases_dir, folder, pid, place, documents):
    """Absolute paths of the case's files that a document name is matched against;
    `documents` is the output folder's case_store.document_index()."""
    found = []
    if place in ("", MATERIALS):
        for base in (os.path.join(cases_dir, folder), case_store.data_dir(out, pid)):
            found += [e.path for e in discovery.material_files(base) if case_store.is_material(e.name)]
    if place == "":
        found += [os.path.join(out, d, n) for d, n in case_store.case_documents(out, pid, documents)]
    elif place in DOCUMENT_FOLDERS:
        found += [
            os.path.join(out, d, n) for d, n in case_store.case_documents(out, pid, documents) if d == place
        ]
    return found


def matching(paths, target):
    stem = lambda p: os.path.splitext(os.path.basename(p))[0]  # noqa: E731
    return [p for p in paths if target and target in stem(p)]


class Planner:
    def __init__(self, record, files):
        self.record = record
        self.batch = record["name"]
        self.out, self.cases_dir = batch_places(record)
        self.files = files
        self.aliases = alias_store.load(self.batch)
        self.taken = set()  # destinations of earlier "ok" actions of this plan
        self.actions = []
        self.warnings = []
        self.outside = []
        self._documents = None

    def documents(self):
        """The output folder's documents, listed once for the whole plan: a
        listing per case made a plan over every case quadratic."""
        if self._documents is None:
            self._documents = case_store.document_index(self.out)
        return self._documents

    def add(self, op, case, case_name, src, dst, move=False, external=False, note="", status=None):
        if status is None and op != "文件夹改名":
            note, status = self.names_refused(dst, note)
        if status is None:
            status = self.status_of(src, dst)
        if status == "ok":
            self.taken.add(dst)
        self.actions.append(
            {
                "case": case,
                "case_name": case_name,
                "src": src,
                "dst": dst,
                "status": status,
                "move": move,
                "external": external,
                "note": note,
                "op": op,
            }
        )

    def names_refused(self, dst, note):
        """(the refusal, "error") when the apply would refuse a name `dst`
        makes, else (`note`, None)."""
        if not dst:
            return note, None
        try:
            check_names_made((self.out, self.cases_dir), dst)
        except Refusal as refusal:
            return str(refusal), "error"
        return note, None

    def status_of(self, src, dst):
        if not src:
            return "missing"
        if os.path.lexists(dst) or dst in self.taken:
            return "conflict"
        return "ok"

    def destination_folder(self, value):
        """(absolute folder, external) of a destination folder text, or a refusal."""
        if not value.strip() or has_dotdot(value):
            raise Refusal(f"目标文件夹不合法：{value}")
        for part in value.split("/"):
            if part:
                name_checks.check_file_name(part, "目标文件夹名")
        folder = value if os.path.isabs(value) else os.path.join(self.out, value)
        return os.path.normpath(folder), not (
            paths.inside(self.out, folder) or paths.inside(self.cases_dir, folder)
        )

    def per_case(self, op, cases, make):
        for index, (folder, pid, name) in enumerate(cases, start=1):
            # Files are named from the case data (the debtor, else the folder);
            # the display name only labels the case's actions.
            debtor = name or folder.rsplit("/", 1)[-1]
            make(op, folder, pid, self.aliases.get(folder) or name or folder, debtor, index)

    def copy_to_cases(self, op, folder, pid, case_name, debtor, index):
        sources = op.get("sources") if isinstance(op.get("sources"), list) else []
        for n, alias in enumerate(sources, start=1):
            path = self.files.get(alias) if isinstance(alias, str) else None
            if not isinstance(path, str) or not path:
                self.add(op["type"], pid, case_name, "", "", note=f"未提供文件：{alias}", status="error")
                continue
            if (
                not os.path.isabs(path)
                or has_dotdot(path)
                or os.path.islink(path)
                or not os.path.isfile(path)
            ):
                self.add(op["type"], pid, case_name, path, "", note="不是可读的普通文件", status="error")
                continue
            value = str(op.get("value") or "")
            base = os.path.basename(path)
            name = (
                with_ext(expand_name(value, debtor, pid, index) + (f"_{n}" if len(sources) > 1 else ""), path)
                if value
                else base
            )
            refused = refusal_of(name, "文件名")
            if refused:
                self.add(op["type"], pid, case_name, path, "", note=refused, status="error")
                continue
            self.outside.append(path)
            self.add(op["type"], pid, case_name, path, os.path.join(case_store.data_dir(self.out, pid), name))

    def gather(self, op, folder, pid, case_name, debtor, index):
        target = str(op.get("target") or "")
        try:
            dest, external = self.destination_folder(str(op.get("value") or ""))
        except Refusal as refusal:
            self.add(op["type"], pid, case_name, "", "", note=str(refusal), status="error")
            return
        found = matching(case_files(self.out, self.cases_dir, folder, pid, "", self.documents()), target)
        if not found:
            self.add(op["type"], pid, case_name, "", "", note=f"未找到「{target}」")
            return
        moving = op["type"] == "移动"
        template = "" if moving else str(op.get("name") or "")
        for n, src in enumerate(found, start=1):
            # One folder gathers every case's files: without a name each keeps its case's.
            name = f"{debtor}_{os.path.basename(src)}"
            if template:
                name = with_ext(
                    expand_name(template, debtor, pid, index) + (f"_{n}" if len(found) > 1 else ""), src
                )
            refused = refusal_of(name, "文件名")
            if refused:
                self.add(op["type"], pid, case_name, src, "", note=refused, status="error")
                continue
            self.add(
                op["type"], pid, case_name, src, os.path.join(dest, name), move=moving, external=external
            )

    def rename_file(self, op, folder, pid, case_name, debtor, index):
        target = str(op.get("target") or "")
        value = str(op.get("value") or "")
        place = str(op.get("位置") or "")
        found = matching(case_files(self.out, self.cases_dir, folder, pid, place, self.documents()), target)
        if not found:
            self.add(op["type"], pid, case_name, "", "", note=f"未找到「{target}」")
            return
        for n, src in enumerate(found, start=1):
            name = with_ext(expand_name(value, debtor, pid, index) + (f"_{n}" if len(found) > 1 else ""), src)
            refused = refusal_of(name if value.strip() else "", "文件名")
            if refused:
                self.add(op["type"], pid, case_name, src, "", note=refused, status="error")
                continue
            self.add(op["type"], pid, case_name, src, os.path.join(os.path.dirname(src), name), move=True)

    def rename_folder(self, op):
        target = str(op.get("target") or "")
        value = str(op.get("value") or "")
        refused = refusal_of(target, "文件夹名", name_checks.check_name) or refusal_of(value, "文件夹名")
        if refused:
            self.add(op["type"], "", self.batch, "", "", note=refused, status="error")
            return
        src, dst = os.path.join(self.out, target), os.path.join(self.out, value)
        if os.path.islink(src) or not os.path.isdir(src):
            self.add(op["type"], "", self.batch, "", dst, note=f"批次内没有文件夹「{target}」", status="missing")
            return
        self.add(op["type"], "", self.batch, src, dst, move=True)

    def run(self, ops, cases):
        makers = {
            "复制到各案件": self.copy_to_cases,
            "归集": self.gather,
            "移动": self.gather,
            "文件改名": self.rename_file,
        }
        for op in ops:
            kind = op.get("type") if isinstance(op, dict) else None
            if kind == "文件夹改名":
                self.rename_folder(op)
            elif kind in makers:
                self.per_case(op, cases, makers[kind])
            else:
                self.warnings.append(f"不支持的文件操作：{kind}")
        record_outside(self.batch, self.outside)
        return self.actions, self.warnings


def plan(record, ops, files, targets):
    if not all(isinstance(k, str) and isinstance(v, str) for k, v in files.items()):
        raise Refusal("--files 须为 别名 → 路径 的 JSON 对象")
    cases = table_data.batch_cases(record)
    if targets is not None:
        wanted = set(t for t in targets if isinstance(t, str))
        cases = [c for c in cases if c[1] in wanted]
    return Planner(record, files).run(ops, cases)
