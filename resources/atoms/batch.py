"""Batch store: named batch configurations, their profiles and pending items.

    python -m atoms.batch list | list-profiles | show-output --batch B
    python -m atoms.batch create --name N --cases-dir C --taizhang T [--output O] ...
    python -m atoms.batch update --batch B [--name N] [--cases-dir C] ...
    python -m atoms.batch delete --batch B [--with-rules] [--with-output]
    python -m atoms.batch pending-items --batch B
    python -m atoms.batch confirm-item --batch B --item-id ID --choice LABEL
    python -m atoms.batch detect --taizhang T

The other stand-in modules use find(), put(), default_output() and
ensure_output() directly.
"""
import json
import os
import stat

from atoms import _standin as S

SAMPLE_BATCH = "示例批次"
GLOBAL_BATCH = "全局"
BASES = ("原告所在地", "被告所在地", "合同约定", "人工指定")
# Record fields in the order the flags name them; `flag -> field`.
FIELDS = {
    "name": "name",
    "cases-dir": "cases_dir",
    "taizhang": "taizhang_path",
    "output": "output_dir",
    "folder-pattern": "folder_pattern",
    "column-map": "column_map",
    "profile": "profile",
    "jurisdiction-basis": "jurisdiction_basis",
    "jurisdiction-court": "jurisdiction_court",
}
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

ACTIONS = {
    "list": ((), ()),
    "list-profiles": ((), ()),
    "show-output": (("batch",), ()),
    "create": (tuple(FIELDS), ()),
    "update": (("batch",) + tuple(FIELDS), ()),
    "delete": (("batch",), ("with-rules", "with-output")),
    "pending-items": (("batch",), ()),
    "confirm-item": (("batch", "item-id", "choice"), ()),
    "detect": (("taizhang",), ()),
}


# ---------------------------------------------------------------- store


def _store_path():
    return S.state_path("batches.json")


def _load():
    """The store; seeded with the sample batch the first time it is used."""
    path = _store_path()
    store = S.read_json(path, None)
    if store is None:
        store = {"batches": [_sample_record()]}
        S.write_json(path, store)
    if not isinstance(store, dict) or not isinstance(store.get("batches"), list):
        raise S.Refusal("批次库格式错误: " + path)
    return store


def _sample_record():
    sample = os.path.join(S.ROOT, "sample")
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
    record.setdefault("created_at", S.now_iso())
    return record


def output_root():
    """Where the output folders of new batches go."""
    return os.path.join(S.data_dir(), "output")


def default_output(name):
    return os.path.join(output_root(), S.check_name(name, "批次名"))


def ensure_output(output_dir):
    """Make a batch's output folder when it is missing, marked as made here;
    answers its real path when it was made now (for the batch's record),
    else None.

    A folder that is already there (the user's own, or reached through a
    link) is left unmarked, so deleting the batch never deletes it.
    """
    if not output_dir:
        return None
    path = S.from_root(output_dir)
    try:
        os.makedirs(path)
    except FileExistsError:
        return None
    S.write_text(os.path.join(path, OUTPUT_MARK), "made for a batch; deleted with it when asked\n")
    return os.path.realpath(path)


def record_made_output(name, made):
    """Note in the stored record of batch `name` that `made` (from
    ensure_output()) was made for it; nothing when nothing was made."""
    if not made:
        return
    with S.locked():
        store = _load()
        i = _index(store, name)
        if i is None:
            return
        store["batches"][i][MADE_OUTPUT] = made
        S.write_json(_store_path(), store)


def _index(store, name):
    for i, record in enumerate(store["batches"]):
        if isinstance(record, dict) and record.get("name") == name:
            return i
    return None


def find(name):
    """The stored record of batch `name`."""
    with S.locked():
        store = _load()
    i = _index(store, name)
    if i is None:
        raise S.Refusal(f"批次不存在：{name}")
    return store["batches"][i]


def records():
    """The stored batch records whole enough to use, in store order, from one read of the store."""
    with S.locked():
        store = _load()
    return [r for r in store["batches"] if isinstance(r, dict) and isinstance(r.get("name"), str)]


def put(record, replace=None):
    """Store `record`, replacing the batch named `replace` (or its own name)."""
    with S.locked():
        store = _load()
        i = _index(store, replace or record["name"])
        if i is None:
            store["batches"].append(record)
        else:
            store["batches"][i] = record
        S.write_json(_store_path(), store)


def public(record):
    if not isinstance(record, dict) or not isinstance(record.get("name"), str):
        return {"name": str(record.get("name", "")) if isinstance(record, dict) else "", "error": "批次配置损坏"}
    out = {key: record.get(key, "") for key in PUBLIC}
    out["pending"] = len(record.get("pending_items") or [])
    return out


def rules_dir(name):
    return S.state_path("rules", S.check_name(name, "批次名"))


def profiles_dir():
    return S.state_path("profiles")


def list_profiles():
    try:
        names = os.listdir(profiles_dir())
    except FileNotFoundError:
        return []
    return sorted(n[:-5] for n in names if n.endswith(".yaml") and not n.startswith("."))


# ---------------------------------------------------------------- actions


def _validated(fields):
    """Check the flag values that a create or update would store."""
    if "name" in fields:
        S.check_new_name(fields["name"], "批次名")
        if fields["name"] == GLOBAL_BATCH:
            raise S.Refusal("「全局」是保留名称，不能作为批次名")
    if "column_map" in fields:
        text = fields["column_map"]
        try:
            value = json.loads(text) if text.strip() else {}
        except ValueError as exc:
            raise S.Refusal(f"column_map 不是合法 JSON: {exc}")
        if not isinstance(value, dict):
            raise S.Refusal("column_map 须为 JSON 对象")
        fields["column_map"] = value
    basis = fields.get("jurisdiction_basis")
    if basis and basis not in BASES:
        raise S.Refusal(f"未知的管辖依据：{basis}")
    return fields


def _fields_from(opts):
    return {field: opts[flag] for flag, field in FIELDS.items() if flag in opts}


def do_create(opts):
    for flag in ("name", "cases-dir", "taizhang"):
        S.need(opts, flag)
    fields = _validated(_fields_from(opts))
    with S.locked():
        store = _load()
        if _index(store, fields["name"]) is not None:
            raise S.Refusal(f"批次已存在：{fields['name']}")
        record = new_record(fields)
        made = ensure_output(record["output_dir"])
        if made:
            record[MADE_OUTPUT] = made
        store["batches"].append(record)
        S.write_json(_store_path(), store)
    return {"ok": True, "name": record["name"], "batch": public(record)}


def do_update(opts):
    old = S.need(opts, "batch")
    fields = _validated(_fields_from(opts))
    with S.locked():
        store = _load()
        i = _index(store, old)
        if i is None:
            raise S.Refusal(f"批次不存在：{old}")
        record = dict(store["batches"][i])
        new = fields.get("name", old)
        if new != old and _index(store, new) is not None:
            raise S.Refusal(f"批次已存在：{new}")
        before = (record.get("jurisdiction_basis", ""), record.get("jurisdiction_court", ""))
        for key, value in fields.items():
            record[key] = value
        record["name"] = new
        if "output_dir" in fields and not fields["output_dir"]:
            record["output_dir"] = default_output(new)
        if "output_dir" in fields:
            made = ensure_output(record["output_dir"])
            if made:
                record[MADE_OUTPUT] = made
        if new != old:
            _move_rules(old, new)
        store["batches"][i] = record
        S.write_json(_store_path(), store)
    after = (record.get("jurisdiction_basis", ""), record.get("jurisdiction_court", ""))
    return {"ok": True, "name": new, "batch": public(record), "jurisdiction_changed": before != after}


def _move_rules(old, new):
    src, dst = rules_dir(old), rules_dir(new)
    if os.path.isdir(src):
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        try:
            S.rename_new(src, dst)
        except FileExistsError:
            raise S.Refusal(f"目标批次的规则目录已存在：{new}")


def _protected():
    home = os.path.expanduser("~")
    return [os.path.realpath(p) for p in ("/", home, S.ROOT, S.data_dir())]


def _check_deletable(output, record, store):
    """The output folder when it may go with its batch; None when there is none.

    Only a real folder this package made is removed, and only below the
    output root or the one recorded as made for this batch: never one reached
    through a link, never the user's own, never one that another batch uses
    or that holds a folder that must stay.
    """
    try:
        st = os.lstat(output)
    except FileNotFoundError:
        return None
    if stat.S_ISLNK(st.st_mode):
        raise S.Refusal(f"拒绝删除输出目录（是符号链接，不会跟随删除）：{output}")
    if not stat.S_ISDIR(st.st_mode):
        raise S.Refusal(f"拒绝删除输出目录（不是目录）：{output}")
    try:
        marked = stat.S_ISREG(os.lstat(os.path.join(output, OUTPUT_MARK)).st_mode)
    except OSError:
        marked = False
    if not marked:
        raise S.Refusal(f"拒绝删除输出目录（不是本程序创建的目录）：{output}")
    real = os.path.realpath(output)
    root = os.path.realpath(output_root())
    if record.get(MADE_OUTPUT) != real and (real == root or not S.inside(root, real)):
        raise S.Refusal(f"拒绝删除输出目录（有本程序的标记，但既不在输出根目录 {root} 下，" f"也不是为该批次创建的目录），目录已保留：{output}")
    for other in store["batches"]:
        if other is record or not isinstance(other, dict) or not other.get("output_dir"):
            continue
        theirs = os.path.realpath(S.from_root(other["output_dir"]))
        if S.inside(real, theirs) or S.inside(theirs, real):
            raise S.Refusal(f"拒绝删除输出目录（批次「{other.get('name', '')}」也在使用），目录已保留：{output}")
    guarded = _protected()
    cases_dir = record.get("cases_dir", "")
    if cases_dir:
        guarded.append(os.path.realpath(S.from_root(cases_dir)))
    for keep in guarded:
        if S.inside(real, keep):
            raise S.Refusal(f"拒绝删除输出目录（包含受保护目录 {keep}）：{output}")
    return output


def do_delete(opts):
    name = S.need(opts, "batch")
    with S.locked():
        store = _load()
        i = _index(store, name)
        if i is None:
            raise S.Refusal(f"批次不存在：{name}")
        record = store["batches"][i]
        import shutil

        output = S.from_root(record.get("output_dir") or "")
        doomed = None
        if opts.get("with-output") and record.get("output_dir"):
            doomed = _check_deletable(output, record, store)
        deleted_rules = []
        if opts.get("with-rules"):
            folder = rules_dir(name)
            if os.path.islink(folder):
                os.unlink(folder)  # the link goes, never what it points to
            else:
                for base, _dirs, files in os.walk(folder):
                    deleted_rules += [os.path.join(base, f) for f in sorted(files)]
                shutil.rmtree(folder, ignore_errors=True)
        deleted_output = None
        if doomed:
            # Removes links found inside as links; follows none of them.
            shutil.rmtree(doomed)
            deleted_output = output
        del store["batches"][i]
        S.write_json(_store_path(), store)
    return {"ok": True, "name": name, "deleted_rules": deleted_rules, "deleted_output": deleted_output}


def do_pending_items(opts):
    record = find(opts["batch"])
    items = [{k: item[k] for k in ITEM_KEYS if k in item} for item in record.get("pending_items") or []]
    return {"ok": True, "batch": record["name"], "items": items}


def do_confirm_item(opts):
    name, item_id, choice = opts["batch"], opts["item-id"], opts["choice"]
    with S.locked():
        store = _load()
        i = _index(store, name)
        if i is None:
            raise S.Refusal(f"批次不存在：{name}")
        record = store["batches"][i]
        items = record.get("pending_items") or []
        item = next((it for it in items if it.get("id") == item_id), None)
        if item is None:
            raise S.Refusal(f"待确认项不存在或已确认：{item_id}")
        labels = [opt.get("label") for opt in item.get("选项") or []]
        if choice not in labels:
            raise S.Refusal(f"选项无效：{choice}")
        # Some answers are batch settings themselves; the rest are kept for the run.
        if item.get("field") in ("jurisdiction_basis", "folder_pattern"):
            record[item["field"]] = choice
        record.setdefault("confirmed", {})[item_id] = {
            "问题": item.get("问题", ""),
            "选择": choice,
            "confirmed_at": S.now_iso(),
        }
        record["pending_items"] = [it for it in items if it is not item]
        S.write_json(_store_path(), store)
    return {
        "ok": True,
        "batch": name,
        "item_id": item_id,
        "choice": choice,
        "pending": len(record["pending_items"]),
    }


def do_detect(opts):
    from atoms import _ledger

    return _ledger.detect(opts)


def dispatch(argv):
    action, opts = S.parse(argv, actions=ACTIONS)
    if action == "list":
        with S.locked():
            store = _load()
        return {"ok": True, "batches": [public(r) for r in store["batches"]]}
    if action == "list-profiles":
        return {"ok": True, "profiles": list_profiles()}
    if action in MUST_HAVE_ALL:
        S.require(opts, ACTIONS[action][0])
    if action == "show-output":
        record = find(opts["batch"])
        return {"ok": True, "name": record["name"], "output_dir": record["output_dir"]}
    handlers = {
        "create": do_create,
        "update": do_update,
        "delete": do_delete,
        "pending-items": do_pending_items,
        "confirm-item": do_confirm_item,
        "detect": do_detect,
    }
    return handlers[action](opts)


MUST_HAVE_ALL = ("show-output", "pending-items", "confirm-item", "detect")
SILENT = ("create", "update", "delete", "detect")


def run(argv):
    try:
        return dispatch(argv)
    except Exception as exc:
        if not argv or argv[0] not in SILENT:
            raise
        # The caller counts any RESULT of these as success, so a refusal must
        # reach it as a failed run: reason on stderr, no RESULT, exit 1.
        text = str(exc) if isinstance(exc, S.Refusal) else S.failure_text(exc)
        raise S.Refusal(text, silent=True)


if __name__ == "__main__":
    S.main(run)
