"""Batch store: named batch configurations, their profiles and pending items.

    python -m atoms.batch list | list-profiles | show-output --batch B
    python -m atoms.batch create --name N --cases-dir C --taizhang T [--output O] ...
    python -m atoms.batch update --batch B [--name N] [--cases-dir C] ...
    python -m atoms.batch delete --batch B [--with-rules] [--with-output]
    python -m atoms.batch pending-items --batch B
    python -m atoms.batch confirm-item --batch B --item-id ID --choice LABEL
    python -m atoms.batch detect --taizhang T

The store itself (find(), put(), default_output(), ensure_output()) is
atoms/_base/batch_store.py, which the other modules use directly.
"""
import json
import os
import shutil
import stat

from atoms._base import batch_store
from atoms._base import causes
from atoms._base import flags
from atoms._base import ledger_file
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal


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


def public(record):
    if not isinstance(record, dict) or not isinstance(record.get("name"), str):
        return {"name": str(record.get("name", "")) if isinstance(record, dict) else "", "error": "批次配置损坏"}
    out = {key: record.get(key, "") for key in batch_store.PUBLIC}
    out["pending"] = len(record.get("pending_items") or [])
    return out


# ---------------------------------------------------------------- actions


def _validated(fields):
    """Check the flag values that a create or update would store."""
    if "name" in fields:
        name_checks.check_new_name(fields["name"], "批次名")
        if fields["name"] == batch_store.GLOBAL_BATCH:
            raise Refusal("「全局」是保留名称，不能作为批次名")
    if "column_map" in fields:
        text = fields["column_map"]
        try:
            value = json.loads(text) if text.strip() else {}
        except ValueError as exc:
            raise Refusal(f"column_map 不是合法 JSON: {exc}")
        if not isinstance(value, dict):
            raise Refusal("column_map 须为 JSON 对象")
        fields["column_map"] = value
    basis = fields.get("jurisdiction_basis")
    if basis and basis not in BASES:
        raise Refusal(f"未知的管辖依据：{basis}")
    return fields


def _fields_from(opts):
    return {field: opts[flag] for flag, field in FIELDS.items() if flag in opts}


def do_create(opts):
    for flag in ("name", "cases-dir", "taizhang"):
        flags.need(opts, flag)
    fields = _validated(_fields_from(opts))
    with state_files.locked():
        store = batch_store.load_store()
        if batch_store.index_of(store, fields["name"]) is not None:
            raise Refusal(f"批次已存在：{fields['name']}")
        record = batch_store.new_record(fields)
        made = batch_store.ensure_output(record["output_dir"])
        if made:
            record[batch_store.MADE_OUTPUT] = made
        store["batches"].append(record)
        whole_files.write_json(batch_store.store_path(), store)
    return {"ok": True, "name": record["name"], "batch": public(record)}


def do_update(opts):
    old = flags.need(opts, "batch")
    fields = _validated(_fields_from(opts))
    with state_files.locked():
        store = batch_store.load_store()
        i = batch_store.index_of(store, old)
        if i is None:
            raise Refusal(f"批次不存在：{old}")
        record = dict(store["batches"][i])
        new = fields.get("name", old)
        if new != old and batch_store.index_of(store, new) is not None:
            raise Refusal(f"批次已存在：{new}")
        before = (record.get("jurisdiction_basis", ""), record.get("jurisdiction_court", ""))
        for key, value in fields.items():
            record[key] = value
        record["name"] = new
        if "output_dir" in fields and not fields["output_dir"]:
            record["output_dir"] = batch_store.default_output(new)
        if "output_dir" in fields:
            made = batch_store.ensure_output(record["output_dir"])
            if made:
                record[batch_store.MADE_OUTPUT] = made
        if new != old:
            _move_rules(old, new)
        store["batches"][i] = record
        whole_files.write_json(batch_store.store_path(), store)
    after = (record.get("jurisdiction_basis", ""), record.get("jurisdiction_court", ""))
    return {"ok": True, "name": new, "batch": public(record), "jurisdiction_changed": before != after}


def _move_rules(old, new):
    src, dst = batch_store.rules_dir(old), batch_store.rules_dir(new)
    if os.path.isdir(src):
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        try:
            whole_files.rename_new(src, dst)
        except FileExistsError:
            raise Refusal(f"目标批次的规则目录已存在：{new}")


def _protected():
    home = os.path.expanduser("~")
    return [os.path.realpath(p) for p in ("/", home, paths.ROOT, state_files.data_dir())]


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
        raise Refusal(f"拒绝删除输出目录（是符号链接，不会跟随删除）：{output}")
    if not stat.S_ISDIR(st.st_mode):
        raise Refusal(f"拒绝删除输出目录（不是目录）：{output}")
    try:
        marked = stat.S_ISREG(os.lstat(os.path.join(output, batch_store.OUTPUT_MARK)).st_mode)
    except OSError:
        marked = False
    if not marked:
        raise Refusal(f"拒绝删除输出目录（不是本程序创建的目录）：{output}")
    real = os.path.realpath(output)
    root = os.path.realpath(batch_store.output_root())
    if record.get(batch_store.MADE_OUTPUT) != real and (real == root or not paths.inside(root, real)):
        raise Refusal(f"拒绝删除输出目录（有本程序的标记，但既不在输出根目录 {root} 下，" f"也不是为该批次创建的目录），目录已保留：{output}")
    for other in store["batches"]:
        if other is record or not isinstance(other, dict) or not other.get("output_dir"):
            continue
        theirs = os.path.realpath(paths.from_root(other["output_dir"]))
        if paths.inside(real, theirs) or paths.inside(theirs, real):
            raise Refusal(f"拒绝删除输出目录（批次「{other.get('name', '')}」也在使用），目录已保留：{output}")
    guarded = _protected()
    cases_dir = record.get("cases_dir", "")
    if cases_dir:
        guarded.append(os.path.realpath(paths.from_root(cases_dir)))
    for keep in guarded:
        if paths.inside(real, keep):
            raise Refusal(f"拒绝删除输出目录（包含受保护目录 {keep}）：{output}")
    return output


def do_delete(opts):
    name = flags.need(opts, "batch")
    with state_files.locked():
        store = batch_store.load_store()
        i = batch_store.index_of(store, name)
        if i is None:
            raise Refusal(f"批次不存在：{name}")
        record = store["batches"][i]

        output = paths.from_root(record.get("output_dir") or "")
        doomed = None
        if opts.get("with-output") and record.get("output_dir"):
            doomed = _check_deletable(output, record, store)
        deleted_rules = []
        if opts.get("with-rules"):
            folder = batch_store.rules_dir(name)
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
        whole_files.write_json(batch_store.store_path(), store)
    return {"ok": True, "name": name, "deleted_rules": deleted_rules, "deleted_output": deleted_output}


def do_pending_items(opts):
    record = batch_store.find(opts["batch"])
    items = [
        {k: item[k] for k in batch_store.ITEM_KEYS if k in item} for item in record.get("pending_items") or []
    ]
    return {"ok": True, "batch": record["name"], "items": items}


def do_confirm_item(opts):
    name, item_id, choice = opts["batch"], opts["item-id"], opts["choice"]
    with state_files.locked():
        store = batch_store.load_store()
        i = batch_store.index_of(store, name)
        if i is None:
            raise Refusal(f"批次不存在：{name}")
        record = store["batches"][i]
        items = record.get("pending_items") or []
        item = next((it for it in items if it.get("id") == item_id), None)
        if item is None:
            raise Refusal(f"待确认项不存在或已确认：{item_id}")
        labels = [opt.get("label") for opt in item.get("选项") or []]
        if choice not in labels:
            raise Refusal(f"选项无效：{choice}")
        # Some answers are batch settings themselves; the rest are kept for the run.
        if item.get("field") in ("jurisdiction_basis", "folder_pattern"):
            record[item["field"]] = choice
        record.setdefault("confirmed", {})[item_id] = {
            "问题": item.get("问题", ""),
            "选择": choice,
            "confirmed_at": state_files.now_iso(),
        }
        record["pending_items"] = [it for it in items if it is not item]
        whole_files.write_json(batch_store.store_path(), store)
    return {
        "ok": True,
        "batch": name,
        "item_id": item_id,
        "choice": choice,
        "pending": len(record["pending_items"]),
    }


def do_detect(opts):
    return ledger_file.detect(opts)


def dispatch(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    if action == "list":
        with state_files.locked():
            store = batch_store.load_store()
        return {"ok": True, "batches": [public(r) for r in store["batches"]]}
    if action == "list-profiles":
        return {"ok": True, "profiles": batch_store.list_profiles()}
    if action in MUST_HAVE_ALL:
        flags.require(opts, ACTIONS[action][0])
    if action == "show-output":
        record = batch_store.find(opts["batch"])
        test_knobs.hold("STANDIN_SHOW_OUTPUT_HOLD")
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
        text = str(exc) if isinstance(exc, Refusal) else causes.failure_text(exc)
        raise Refusal(text, silent=True)


if __name__ == "__main__":
    run_result.main(run)
