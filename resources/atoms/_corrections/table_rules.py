"""Plain-language corrections of the three case tables (基本信息, 要素信息,
诉讼案件), shared by atoms.basic_adjust, atoms.element_adjust and
atoms.case_adjust.

    chat   --batch B --message M [--history H] [--party-id P]
    apply  --batch B --operations OPS [--message M] [--party-id P] [--scope S]
    list   --batch B
    revoke --batch B --rule-id ID
    clear  --batch B
    export --batch B --out PATH
    import --batch B --from PATH --mode merge|replace
    preview --batch B --party-id P   (refused: the tables come from the dashboard)

`chat` reads a small fixed phrase grammar, no language model:
"把{案件识别码}的{列}改成{值}", "把全部案件的{列}改成{值}" and, with --party-id,
"把{列}改成{值}". Rules are kept per batch and under "全局" in the state
folder (ids are texts), one per case and column: a newer rule for the same
cell replaces the older one. They are laid over the tables whenever the
tables are built (dashboard, exports): global rules first, then the batch's,
and within each the rules for every case ("*") before those for one case. So
a rule wins over a parties edit, and a revoke brings back the case data's
own value. Export and import write and read a small YAML file. The store
and the overlay are _tables/rule_store.py, below the tables; list, revoke,
clear, export and import are the same for every domain
(_corrections/rule_actions.py).

Refusals are normal results (`ok` false, exit 0), shown by the page.
"""
import json
import re

from atoms._base import case_store
from atoms._base import flags
from atoms._base import json_text
from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base.refusal import Refusal
from atoms._corrections import rule_actions
from atoms._tables import rule_store
from atoms._tables import table_data


OP_TYPE = "改值"

FORMS = "「把{案件识别码}的{列}改成{值}」「把全部案件的{列}改成{值}」，或在案件内「把{列}改成{值}」"
_ALL = re.compile(r"把\s*(?:全部案件|所有案件)\s*的\s*(?P<col>.+?)\s*改成\s*(?P<val>.*)", re.S)
_ONE = re.compile(r"把\s*(?P<pid>[^\s的]+?)\s*的\s*(?P<col>[^的]+?)\s*改成\s*(?P<val>.*)", re.S)
_HERE = re.compile(r"把\s*(?P<col>[^的]+?)\s*改成\s*(?P<val>.*)", re.S)
_QUOTES = (("「", "」"), ("“", "”"), ('"', '"'), ("'", "'"))


def _key(rule):
    return (rule.get("party_id"), rule.get("column"))


def _add(store, op, source):
    """Store `op` as a rule with a fresh id; one rule per cell."""
    store["rules"] = [r for r in store["rules"] if _key(r) != _key(op)]
    rule = {k: v for k, v in op.items() if k not in ("id", "source")}
    rule["id"] = str(store.get("next", 1))
    rule["source"] = source
    store["next"] = int(store.get("next", 1)) + 1
    store["rules"].append(rule)


def _current(batch, domain, pid):
    """The table row of case `pid` as the dashboard shows it, or None."""
    if batch == rule_store.GLOBAL or pid == rule_store.EVERY:
        return None

    try:
        out = case_store.batch_output(batch)
    except Refusal:
        return None
    rows = table_data.case_tables(out, [pid])[domain]
    return rows[0] if rows else None


# ---------------------------------------------------------------- actions


def _unquote(value):
    value = value.strip().rstrip("。.")
    for left, right in _QUOTES:
        if len(value) >= 2 and value.startswith(left) and value.endswith(right):
            return value[len(left) : -len(right)]
    return value


def _understand(message, party_id):
    """(party_id, column, value) that the message asks for, or None."""
    text = message.strip()
    for pattern, pid in ((_ALL, rule_store.EVERY), (_ONE, None), (_HERE, party_id or None)):
        m = pattern.fullmatch(text)
        if not m:
            continue
        pid = pid or m.groupdict().get("pid")
        if not pid:
            return None
        return pid, m.group("col").strip(), _unquote(m.group("val"))
    return None


def chat(domain, opts):
    flags.require(opts, ("batch", "message"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    stdout_lines.say(f"[{domain}_adjust] 解析：{opts['message']}")
    test_knobs.hold("STANDIN_CHAT_HOLD")
    asked = _understand(opts["message"], opts.get("party-id", ""))
    if asked is None:
        return {"ok": True, "reply": "没有看懂这条调整。可以这样说：" + FORMS, "operations": [], "warnings": []}
    pid, column, value = asked
    warnings = []
    if column == "案件识别码":
        warnings.append("案件识别码不能修改")
    elif column not in rule_store.COLUMNS[domain]:
        warnings.append(f"未知列：{column}（可用列：{'、'.join(rule_store.COLUMNS[domain])}）")
    row = _current(batch, domain, pid)
    if pid != rule_store.EVERY and batch != rule_store.GLOBAL and row is None:
        warnings.append(f"案件不存在或尚无表格数据：{pid}")
    old = row.get(column) if row else None
    who = "全部案件" if pid == rule_store.EVERY else pid
    op = {"type": OP_TYPE, "party_id": pid, "column": column, "old": old, "value": value}
    reply = f"将{who}的「{column}」改为「{value}」，确认后点「应用此操作」保存为规则。"
    return {"ok": True, "reply": reply, "operations": [op], "warnings": warnings}


def _operations(text):
    ops = json_text.parsed(text, list, "operations 不是合法 JSON: ", "operations 须为数组")
    for op in ops:
        if not isinstance(op, dict) or op.get("type") != OP_TYPE:
            raise Refusal(f"表格只支持「{OP_TYPE}」操作: {json_text.compact(op)}")
        pid, column = op.get("party_id"), op.get("column")
        if not isinstance(pid, str) or not isinstance(column, str) or not column:
            raise Refusal(f"操作缺少 party_id 或 column: {json_text.compact(op)}")
        if pid != rule_store.EVERY:
            name_checks.check_new_name(pid, "案件识别码")
    return ops


def apply(domain, opts):
    flags.require(opts, ("batch", "operations"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    ops = _operations(opts["operations"])
    source = opts.get("message") or "对话调整"
    with state_files.locked():
        store = rule_store.load(batch, domain)
        for op in ops:
            _add(store, op, source)
        rule_store.save(batch, domain, store)
    return {
        "ok": True,
        "applied": len(ops),
        "total_rules": len(store["rules"]),
        "warnings": [],
        "split_results": [],
    }


def preview(domain, _opts):
    raise Refusal(f"{domain} 表格没有预览：表格数据来自批次总览")


def import_rules(domain, opts):
    return rule_actions.import_rules(
        domain, opts, check=lambda rule: _operations(json.dumps([rule])), add=_add
    )


HANDLERS = {
    "chat": chat,
    "apply": apply,
    "list": rule_actions.list_rules,
    "revoke": rule_actions.revoke,
    "clear": rule_actions.clear,
    "export": rule_actions.export,
    "import": import_rules,
    "preview": preview,
}


def run(domain, argv):
    """One correction action of table `domain`; a refusal is a normal result."""
    try:
        action, opts = flags.parse(argv, actions=rule_actions.ACTIONS)
        return HANDLERS[action](domain, opts)
    except Refusal as refusal:
        return {"ok": False, "error": str(refusal), "_exit_zero": True}
