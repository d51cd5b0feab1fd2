"""The batch store: named batch configurations in .standin/batches.json,
seeded with the sample batch, their output folders and rule folders.
atoms.batch is its command line; every other module reads it here.
"""

import os

from atoms._base import name_checks
from atoms._base import paths
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


SAMPLE_BATCH = "示例批次"
GLOBAL_BATCH = "全局"

PUBLIC = (
    "name",
    "taizhang_path",
    "cases_dir",
    "output_dir",
    "folder_pattern",
    "column_map",
    "profile",
    "jurisdiction_basis",
    "jurisdiction_court",
)
ITEM_KEYS = ("id", "问题", "理由", "选项")
# Left in every output folder this package made itself: only such a folder is
# ever deleted with its batch.
OUTPUT_MARK = ".standin-output"
# The record's note of the output folder (its real path) made for that batch.
# A mark alone proves nothing (it can be copied or planted): outside the
# output root only the folder recorded here goes with its batch.
MADE_OUTPUT = "made_output"


# ---------------------------------------------------------------- store


def store_path():
    return state_files.state_path("batches.json")


def load_store():
    """The store; seeded with the sample batch the first time it is used."""
    path = store_path()
    store = whole_files.read_json(path, None)
    if store is None:
        store = {"batches": [_sample_record()]}
        whole_files.write_json(path, store)
    if not isinstance(store, dict) or not isinstance(store.get("batches"), list):
        raise Refusal("批次库格式错误: " + path)
    return store


def _sample_record():
    sample = os.path.join(paths.ROOT, "sample")
    return new_record(
        {
            "name": SAMPLE_BATCH,
            "cases_dir": os.path.join(sample, "cases"),
            "taizhang_path": os.path.join(sample, "台账.xlsx"),
            "folder_pattern": "{姓名}_{案件ID}",
            "profile": "",
            "jurisdiction_basis": "被告所在地",
        }
    )


def new_record(fields):
    record = {key: "" for key in PUBLIC}
    record["column_map"] = {}
    record.update(fields)
    if not record["output_dir"]:
        record["output_dir"] = default_output(record["name"])
    record.setdefault("pending_items", [])
    record.setdefault("confirmed", {})
    record.setdefault("created_at", state_files.now_iso())
    return record


def output_root():
    """Where the output folders of new batches go."""
    return os.path.join(state_files.data_dir(), "output")


def default_output(name):
    return os.path.join(output_root(), name_checks.check_name(name, "批次名"))


def ensure_output(output_dir):
    """Make a batch's output folder when it is missing, marked as made here;
    answers its real path when it was made now (for the batch's record),
    else None.

    A folder that is already there (the user's own, or reached through a
    link) is left unmarked, so deleting the batch never deletes it.
    """
    if not output_dir:
        return None
    path = paths.from_root(output_dir)
    try:
        os.makedirs(path)
    except FileExistsError:
        return None
    whole_files.write_text(os.path.join(path, OUTPUT_MARK), "made for a batch; deleted with it when asked\n")
    return os.path.realpath(path)


def record_made_output(name, made):
    """Note in the stored record of batch `name` that `made` (from
    ensure_output()) was made for it; nothing when nothing was made."""
    if not made:
        return
    with state_files.locked():
        store = load_store()
        i = index_of(store, name)
        if i is None:
            return
        store["batches"][i][MADE_OUTPUT] = made
        whole_files.write_json(store_path(), store)


def index_of(store, name):
    for i, record in enumerate(store["batches"]):
        if isinstance(record, dict) and record.get("name") == name:
            return i
    return None


def find(name):
    """The stored record of batch `name`."""
    with state_files.locked():
        store = load_store()
    i = index_of(store, name)
    if i is None:
        raise Refusal(f"批次不存在：{name}")
    return store["batches"][i]


def records():
    """The stored batch records whole enough to use, in store order, from one read of the store."""
    with state_files.locked():
        store = load_store()
    return [r for r in store["batches"] if isinstance(r, dict) and isinstance(r.get("name"), str)]


def put(record, replace=None):
    """Store `record`, replacing the batch named `replace` (or its own name)."""
    with state_files.locked():
        store = load_store()
        i = index_of(store, replace or record["name"])
        if i is None:
            store["batches"].append(record)
        else:
            store["batches"][i] = record
        whole_files.write_json(store_path(), store)


def rules_dir(name):
    return state_files.state_path("rules", name_checks.check_name(name, "批次名"))


def profiles_dir():
    return state_files.state_path("profiles")


def list_profiles():
    try:
        names = os.listdir(profiles_dir())
    except FileNotFoundError:
        return []
    return sorted(n[:-5] for n in names if n.endswith(".yaml") and not n.startswith("."))


def _same_folder(a, b):
    return os.path.normpath(os.path.abspath(a)) == os.path.normpath(os.path.abspath(b)) or os.path.realpath(
        a
    ) == os.path.realpath(b)


def batch_of_output(out):
    """The stored record of the batch whose output folder `out` is, or None."""
    for record in records():
        if record.get("output_dir") and _same_folder(paths.from_root(record["output_dir"]), out):
            return record
    return None
