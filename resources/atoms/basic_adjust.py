"""A case's parties (plaintiffs, defendants and the plaintiffs' agents), and
the corrections of the 基本信息 table (the actions of atoms/_corrections/table_rules.py).

    python -m atoms.basic_adjust parties-get --batch B --party-id X
    python -m atoms.basic_adjust parties-set --batch B --party-id X --payload JSON
    python -m atoms.basic_adjust chat|apply|list|revoke|clear|export|import ...

The parties record lives under "当事人" in the case's index.json, where the
split step puts it; before the split has run it is kept in the case's
parties.json, which the split then takes over. The main parties (the first
plaintiff and the first defendant) are mirrored into the flat fields of
basic.json, which the tables and the complaint read. Every save is appended
to the batch's audit file. The stored 基本信息 rules are laid over the table
whenever it is built, so a rule wins over a saved edit.

The caller of the parties actions counts any answer as success, so every
refusal there ends the run with the reason on stderr, no RESULT line and exit
status 1. The correction actions answer refusals as results (ok false).
"""

import os

from atoms._base import batch_store
from atoms._base import case_store
from atoms._base import flags
from atoms._base import json_text
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._corrections import rule_actions
from atoms._corrections import table_rules


ACTIONS = {
    "parties-get": (("batch", "party-id"), ()),
    "parties-set": (("batch", "party-id", "payload"), ()),
}
SECTIONS = ("原告", "被告", "代理人")
# basic.json field <- field of the first defendant / plaintiff.
DEFENDANT_MIRROR = (("被告名称", "名称"), ("证件号码", "证件号"), ("联系电话", "电话"), ("住址", "地址"))
PLAINTIFF_MIRROR = (("原告名称", "名称"),)


def _folder(opts):
    flags.require(opts, ("batch", "party-id"))
    return case_store.named_case(opts)


def _from_basic(basic):
    """The main parties as extraction found them, before the split ran."""
    plaintiffs = [{"类型": "法人", "名称": basic["原告名称"]}] if basic.get("原告名称") else []
    defendants = []
    if basic.get("被告名称"):
        defendants.append(
            {
                "类型": "自然人",
                "名称": basic["被告名称"],
                "证件号": basic.get("证件号码", ""),
                "电话": basic.get("联系电话", ""),
                "地址": basic.get("住址", ""),
            }
        )
    return {"原告": plaintiffs, "被告": defendants, "代理人": []}


def _complete(record):
    out = dict(record)
    for section in SECTIONS:
        if not isinstance(out.get(section), list):
            out[section] = []
    return out


def parties_get(opts):
    folder = _folder(opts)
    index = case_store.load_index(folder)
    if index is not None and isinstance(index.get("当事人"), dict):
        return _complete(index["当事人"])
    early = case_store.load(os.path.join(folder, case_store.PARTIES_FILE))
    if index is None and early is not None:
        return _complete(early)
    basic = case_store.load(os.path.join(folder, "basic.json"))
    if index is None and basic is None:
        raise Refusal(f"案件尚无数据（先运行 extract）：{opts['party-id']}")
    return _complete(_from_basic(basic or {}))


def _parse_payload(text):
    record = json_text.parsed(text, dict, "当事人数据不是合法 JSON: ", "当事人数据须为 JSON 对象")
    for section in SECTIONS:
        entries = record.get(section)
        if entries is None:
            continue
        if not isinstance(entries, list) or not all(isinstance(e, dict) for e in entries):
            raise Refusal(f"「{section}」须为对象数组")
    return _complete(record)


def _mirror(target, entries, pairs):
    if not entries:
        return
    first = entries[0]
    for flat, field in pairs:
        if field in first:
            target[flat] = case_store.text_of(first[field])


def _audit(batch, party_id, before, after):
    line = json_text.compact(
        {
            "ts": state_files.now_iso(),
            "action": "parties-set",
            "party_id": party_id,
            "before": before,
            "after": after,
        }
    )
    folder = os.path.join(batch_store.rules_dir(batch), "audit")
    os.makedirs(folder, exist_ok=True)
    whole_files.append_line(os.path.join(folder, "parties.jsonl"), line, private=True)


def parties_set(opts):
    folder = _folder(opts)
    flags.require(opts, ("payload",))
    record = _parse_payload(opts["payload"])
    basic_path = os.path.join(folder, "basic.json")
    with state_files.locked():
        index = case_store.load_index(folder)
        if index is None:
            # Before the split: kept where parties-get reads it, and taken
            # into index.json when the split runs.
            early_path = os.path.join(folder, case_store.PARTIES_FILE)
            before = case_store.load(early_path)
            if before is None and case_store.load(basic_path) is None:
                raise Refusal(f"案件尚无数据（先运行 extract）：{opts['party-id']}")
            whole_files.write_json(early_path, record)
        else:
            before = index.get("当事人")
            index["当事人"] = record
            _mirror(index, record["被告"], DEFENDANT_MIRROR[:1])
            case_store.save_index(folder, index)
        basic = case_store.load(basic_path)
        if basic is not None:
            _mirror(basic, record["被告"], DEFENDANT_MIRROR)
            _mirror(basic, record["原告"], PLAINTIFF_MIRROR)
            whole_files.write_json(basic_path, basic)
        _audit(opts["batch"], opts["party-id"], before, record)
    return {
        "ok": True,
        "party_id": opts["party-id"],
        "counts": {section: len(record[section]) for section in SECTIONS},
    }


HANDLERS = {"parties-get": parties_get, "parties-set": parties_set}


def _dispatch(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    return HANDLERS[action](opts)


def run(argv):
    if argv and argv[0] in rule_actions.ACTIONS:
        return table_rules.run("basic", argv)
    return case_store.without_result(_dispatch, argv)


if __name__ == "__main__":
    run_result.main(run)
