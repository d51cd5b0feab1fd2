"""Display aliases of a batch's case folders, and a chat about the case list.

    python -m atoms.caselist list-aliases --batch B
    python -m atoms.caselist save-alias --batch B --folder F --label L
    python -m atoms.caselist save-aliases --batch B --aliases-json JSON
    python -m atoms.caselist chat --batch B --message M [--history H] [--folders-json JSON]

Every alias action answers `aliases`, the batch's whole map (case folder ->
label) after the call. An empty label removes the folder's alias; save-aliases
merges its map into the stored one. The maps live in
.standin/caselist/<batch>.json. `chat` answers a `reply` and the list
`operations` it proposes (搜索, 排序, 批量改名, 重置), as the organiser applies them.
"""
import json
import re

from atoms._base import alias_store
from atoms._base import case_store
from atoms._base import flags
from atoms._base import run_result
from atoms._base.refusal import Refusal


ACTIONS = {
    "list-aliases": (("batch",), ()),
    "save-alias": (("batch", "folder", "label"), ()),
    "save-aliases": (("batch", "aliases-json"), ()),
    "chat": (("batch", "message", "history", "folders-json"), ()),
}
REQUIRED = {
    "list-aliases": ("batch",),
    "save-alias": ("batch", "folder", "label"),
    "save-aliases": ("batch", "aliases-json"),
    "chat": ("batch", "message"),
}
SORT_KEYS = ("序号", "姓名", "状态", "编号")


def parse_map(text):
    try:
        value = json.loads(text)
    except ValueError as exc:
        raise Refusal(f"aliases_json 解析失败: {exc}")
    if not isinstance(value, dict) or not all(isinstance(v, str) for v in value.values()):
        raise Refusal("aliases_json 须为 文件夹 → 名称 的 JSON 对象")
    if any(k == "" for k in value):
        raise Refusal("aliases_json 中的文件夹不能为空")
    return value


def operations_for(message):
    """The list operations a message asks for, read by a few plain rules."""
    text = message.strip()
    if re.search(r"重置|清除(筛选|排序)|恢复原样", text):
        return [{"type": "重置"}], "已清除搜索和排序。"
    m = re.search(r"(?:批量改名|统一改名|显示名)[为成：:\s]*(\S+)", text)
    if m:
        return [{"type": "批量改名", "value": m.group(1)}], f"将按模板「{m.group(1)}」批量设置显示名。"
    m = re.search(r"(?:搜索|查找|筛选|找)[：:\s]*(\S+)", text)
    if m:
        return [{"type": "搜索", "query": m.group(1), "fields": []}], f"已筛选包含「{m.group(1)}」的案件。"
    if "排序" in text:
        key = next((k for k in SORT_KEYS if k in text), "文件夹")
        order = "降序" if re.search(r"降序|倒序|从大到小", text) else "升序"
        return [{"type": "排序", "key": key, "order": order}], f"已按{key}{order}排列。"
    return [], "可以让我：搜索某个姓名或编号、按序号/姓名/状态/编号排序、按模板批量改名（如 {序号}-{姓名}），或重置列表。"


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    flags.require(opts, REQUIRED[action])
    batch = case_store.batch_record(opts["batch"])["name"]
    if action == "list-aliases":
        return {"ok": True, "batch": batch, "aliases": alias_store.load(batch)}
    if action == "save-alias":
        folder = flags.need(opts, "folder")
        return {
            "ok": True,
            "batch": batch,
            "folder": folder,
            "aliases": alias_store.merge(batch, {folder: opts["label"]}),
        }
    if action == "save-aliases":
        changes = parse_map(opts["aliases-json"])
        return {
            "ok": True,
            "batch": batch,
            "count": len(changes),
            "aliases": alias_store.merge(batch, changes),
        }
    folders = []
    if opts.get("folders-json"):
        try:
            folders = json.loads(opts["folders-json"])
        except ValueError as exc:
            raise Refusal(f"folders_json 解析失败: {exc}")
    ops, reply = operations_for(opts["message"])
    return {
        "ok": True,
        "batch": batch,
        "reply": reply,
        "operations": ops,
        "folder_count": len(folders) if isinstance(folders, list) else 0,
    }


if __name__ == "__main__":
    run_result.main(run)
